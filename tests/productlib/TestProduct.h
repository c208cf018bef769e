// The test product library's own controls, beside its nine entry points: the
// tests set what the entries answer and read back how they were called.
#pragma once

#include <cstdint>

struct TestProductConfig {
  // Texts entry 2 puts in place of the program's names; null leaves a name alone.
  const char* names[6];
  // Texts entry 5 answers; null answers the library's own folder.
  const char* installFolder;
  const char* hdDataFolder;
  const char* cdDataFolder;
};

struct TestProductCalls {
  int namesCalls;   // entry 2
  int screenCalls;  // entry 4
  const void* screenReserved;
  uint32_t screenWidth;
  uint32_t screenHeight;
  int foldersCalls;               // entry 5
  uint32_t documentsArgument;     // entry 8's second argument
  uint32_t variableArguments[2];  // entry 9's arguments
};

extern "C" {
typedef void (*TestProductConfigureFunc)(const TestProductConfig* config);
typedef void (*TestProductCallsFunc)(TestProductCalls* calls);
}

#define TEST_PRODUCT_CONFIGURE "TestProduct_Configure"
#define TEST_PRODUCT_CALLS "TestProduct_Calls"
#define TEST_PRODUCT_SLOT_BASE_NAME "kp7365-test"
#define TEST_PRODUCT_DOCUMENTS_FOLDER "Qorn\\kp7365-test\\"
#define TEST_PRODUCT_VARIABLE_MEMBER "variable-test.bin"
#define TEST_PRODUCT_FILE_VERSION "2, 1, 0, 7"

/*
 * Checks the Win32 file calls that the platform layer offers on a POSIX host, working on real
 * files in a temporary folder. The fixture owns that folder and turns a relative name into an
 * engine path. A test acts through handles and names, then looks at the outcome either through the
 * same calls or from the host's side, with dir.read, std::filesystem or /proc. The last error
 * belongs to the latest call, so it is read before another file call can replace it. The cases go
 * from opening, positions and sharing to names, folders and searches, and end with the program's
 * own paths.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/TempDir.h"
#include "win32/Win32.h"

namespace {

// GoogleTest builds a new fixture object for each test, so each test has a dir of its own and may
// reuse simple file names.
class Files : public ::testing::Test {
 protected:
  // Joins without adding a separator, so enginePath() has to end in one. An empty name therefore
  // gives the folder itself, which ErrorsAndArguments relies on.
  std::string path(const std::string& relative) const { return dir.enginePath() + relative; }
  // The three DWORDs stand in the order CreateFileA takes them, and the compiler will not notice
  // if two are swapped. The caller owns the handle and closes it.
  HANDLE open(const std::string& relative, DWORD access, DWORD share, DWORD creation) const {
    return CreateFileA(path(relative).c_str(), access, share, nullptr, creation, 0, nullptr);
  }
  kptest::TempDir dir;
};

// Makes one ReadFile call at the handle's current position and moves it on, so the text is at most
// max bytes and not necessarily the whole file. At position 2 of "0123456789", a max of 3 gives
// "234" and leaves the position at 5. At the end of the file the result is empty.
std::string ReadAll(HANDLE file, DWORD max = 256) {
  std::string text(max, '\0');
  DWORD got = 0;
  EXPECT_TRUE(ReadFile(file, text.data(), max, &got, nullptr));
  text.resize(got);
  return text;
}

// The ASSERT macros leave this helper alone: after a failed write the calling test is marked as
// failed but runs on.
void Write(HANDLE file, const std::string& text) {
  DWORD put = 0;
  ASSERT_TRUE(WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &put, nullptr));
  ASSERT_EQ(put, text.size());
}

// The last error counts on success as well. A plain success must set it to 0, while CREATE_ALWAYS
// and OPEN_ALWAYS on an existing file succeed and still report ERROR_ALREADY_EXISTS, which is how
// a caller learns that the file was there.
TEST_F(Files, CreationModes) {
  struct Case {
    DWORD creation;
    bool exists;
    bool opens;
    DWORD lastError;
    const char* contentAfter;  // null: no file
  } cases[] = {
      {CREATE_NEW, false, true, 0, ""},
      {CREATE_NEW, true, false, ERROR_FILE_EXISTS, "old"},
      {CREATE_ALWAYS, false, true, 0, ""},
      {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
      {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
      {OPEN_EXISTING, true, true, 0, "old"},
      {OPEN_ALWAYS, false, true, 0, ""},
      {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "old"},
      {TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
      {TRUNCATE_EXISTING, true, true, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "creation " << c.creation << " exists " << c.exists);
    // Removes what the row before left, directly on the host, so that the start does not depend on
    // the calls under test. On the first row there is nothing to remove and the result is ignored.
    unlink((dir.path() / "f.bin").c_str());
    if (c.exists) dir.write("f.bin", "old");
    HANDLE h = open("f.bin", GENERIC_READ | GENERIC_WRITE, 0, c.creation);
    EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens);
    // Comes before CloseHandle and the content check, since either could change the last error.
    EXPECT_EQ(GetLastError(), c.lastError);
    if (h != INVALID_HANDLE_VALUE) {
      EXPECT_TRUE(CloseHandle(h));
    }
    // An empty string and null differ here: the first expects a file of no bytes, the second no
    // file at all.
    if (c.contentAfter) {
      EXPECT_EQ(dir.read("f.bin"), c.contentAfter);
    } else {
      EXPECT_EQ(GetFileAttributesA(path("f.bin").c_str()), INVALID_FILE_ATTRIBUTES);
    }
  }
}

// The position runs through the checks: 10 after the write, set to 2, 5 after reading three bytes,
// 3 after going back two, 9 as one before the end, and 10 after the last byte is read. A step
// inserted between them shifts the later numbers.
TEST_F(Files, ReadWriteSeekAndSize) {
  HANDLE h = open("data.bin", GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  Write(h, "0123456789");
  EXPECT_EQ(GetFileSize(h, nullptr), 10u);
  EXPECT_EQ(SetFilePointer(h, 2, nullptr, FILE_BEGIN), 2u);
  EXPECT_EQ(ReadAll(h, 3), "234");
  EXPECT_EQ(SetFilePointer(h, -2, nullptr, FILE_CURRENT), 3u);
  EXPECT_EQ(SetFilePointer(h, -1, nullptr, FILE_END), 9u);
  EXPECT_EQ(ReadAll(h), "9");
  EXPECT_EQ(ReadAll(h), "");  // end of file: success with nothing read

  // SetEndOfFile takes no length and cuts at the current position, so the seek to 4 has to come
  // first; it leaves "0123".
  LARGE_INTEGER to, at;
  to.QuadPart = 4;
  ASSERT_TRUE(SetFilePointerEx(h, to, &at, FILE_BEGIN));
  EXPECT_TRUE(SetEndOfFile(h));
  LARGE_INTEGER size;
  ASSERT_TRUE(GetFileSizeEx(h, &size));
  EXPECT_EQ(size.QuadPart, 4);
  EXPECT_TRUE(FlushFileBuffers(h));

  // From position 4 a move of -5 would land at -1. The failed call must leave the position alone,
  // which the query after the second failure confirms for both ways of seeking.
  to.QuadPart = -5;
  EXPECT_FALSE(SetFilePointerEx(h, to, &at, FILE_CURRENT));
  EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
  EXPECT_EQ(SetFilePointer(h, -100, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
  EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), 4u);  // unchanged by the failed seeks
  EXPECT_TRUE(CloseHandle(h));
  // Nothing is opened between the two closes, so the old value cannot have been given to another
  // handle and must be reported as invalid.
  EXPECT_FALSE(CloseHandle(h));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// The size 0x123456789 is chosen so that its high part is 1 and its low part 0x23456789, which
// makes a lost or swapped half show in the checks.
TEST_F(Files, PositionsBeyondFourGigabytes) {
  HANDLE h = open("sparse.bin", GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  LARGE_INTEGER far, at;
  far.QuadPart = 0x123456789LL;
  ASSERT_TRUE(SetFilePointerEx(h, far, &at, FILE_BEGIN));
  EXPECT_EQ(at.QuadPart, far.QuadPart);
  // Setting the end past the data extends the file without writing 4 GB. GTEST_SKIP returns from
  // the test, so the handle is closed before it.
  if (!SetEndOfFile(h)) {
    CloseHandle(h);
    GTEST_SKIP() << "file system refuses a sparse file beyond 4 GB";
  }
  DWORD high = 0;
  EXPECT_EQ(GetFileSize(h, &high), 0x23456789u);
  EXPECT_EQ(high, 1u);
  LONG moveHigh = -1;  // high and low parts form one signed 64-bit distance
  // The parts -1 and -1 together mean a distance of -1, not 4 GB less one: from 0x123456789 to
  // 0x123456788. The low half is returned and the high half comes back in moveHigh.
  EXPECT_EQ(SetFilePointer(h, -1, &moveHigh, FILE_END), 0x23456788u);
  EXPECT_EQ(moveHigh, 1);
  // With a high part, 0xFFFFFFFF may be a valid low half, so a caller can tell failure from
  // success by the last error alone; success has to clear it.
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  // Lands on the last byte of the file, so the size stays the same and the later read of up to
  // four bytes gets just this one.
  Write(h, "z");
  moveHigh = 1;
  EXPECT_EQ(SetFilePointer(h, 0x23456788, &moveHigh, FILE_BEGIN), 0x23456788u);
  EXPECT_EQ(ReadAll(h, 4), "z");
  // Without a high part the position must fit in 32 bits.
  EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_END), INVALID_SET_FILE_POINTER);
  // The end is at 0x123456789, which the 32-bit return value cannot hold.
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  CloseHandle(h);
}

// A duplicate is a second handle to the same open file, so position, access and sharing entry are
// held in common and last until both handles are closed.
TEST_F(Files, DuplicateSharesPositionAndAccess) {
  dir.write("dup.bin", "abcdef");
  HANDLE h = open("dup.bin", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  HANDLE copy = nullptr;
  // DUPLICATE_SAME_ACCESS makes the call ignore the access argument, hence the 0.
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, 0, FALSE,
                              DUPLICATE_SAME_ACCESS));
  // Reading by turns shows the common position: h takes bytes 0 and 1, copy takes 2 and 3, and h
  // then stands at 4.
  EXPECT_EQ(ReadAll(h, 2), "ab");
  EXPECT_EQ(ReadAll(copy, 2), "cd");
  EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), 4u);
  DWORD put = 0;
  EXPECT_FALSE(WriteFile(copy, "x", 1, &put, nullptr));  // read-only, like the original
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  CloseHandle(h);
  EXPECT_EQ(ReadAll(copy), "ef");  // the duplicate outlives the original
  // The open still counts for sharing until its last handle goes.
  EXPECT_EQ(open("dup.bin", GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  CloseHandle(copy);
  // The same open that was refused a moment ago now succeeds, because the close of copy ended the
  // last read handle that kept writers out.
  HANDLE writer = open("dup.bin", GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING);
  EXPECT_NE(writer, INVALID_HANDLE_VALUE);
  CloseHandle(writer);
}

// Moves the position through one handle and uses it through the other, for reading, writing and
// cutting the file, then compares with a separate open of the same file.
TEST_F(Files, PositionIsSharedByDuplicatesAndKeptApartBetweenOpens) {
  HANDLE writer = open("pos.bin", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  Write(writer, "hello world");
  HANDLE copy = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), writer, GetCurrentProcess(), &copy, 0, FALSE,
                              DUPLICATE_SAME_ACCESS));
  EXPECT_EQ(SetFilePointer(copy, 0, nullptr, FILE_CURRENT), 11u);  // the write moved both
  EXPECT_EQ(SetFilePointer(copy, 6, nullptr, FILE_BEGIN), 6u);
  EXPECT_EQ(ReadAll(writer, 5), "world");
  EXPECT_EQ(SetFilePointer(writer, 5, nullptr, FILE_BEGIN), 5u);
  // The position was set to 5 through writer, so the cut made through copy leaves "hello".
  ASSERT_TRUE(SetEndOfFile(copy));  // at the shared position
  EXPECT_EQ(GetFileSize(writer, nullptr), 5u);
  // A file beyond its end: reads give nothing, a write fills the gap with zeros.
  EXPECT_EQ(SetFilePointer(writer, 7, nullptr, FILE_BEGIN), 7u);
  EXPECT_EQ(ReadAll(copy), "");
  // The file ends at 5 and the position is 7, so bytes 5 and 6 become zeros, "!" goes to 7 and the
  // size is 8.
  Write(copy, "!");
  EXPECT_EQ(SetFilePointer(writer, 0, nullptr, FILE_CURRENT), 8u);
  // The length 8 is given because the text holds zero bytes; without it the string would end after
  // "hello".
  EXPECT_EQ(dir.read("pos.bin"), std::string("hello\0\0!", 8));

  // Another open of the same file has a position of its own.
  HANDLE other = open("pos.bin", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
  // This open depends on both sides: writer shares reading, and other shares writing because
  // writer still holds write access.
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  EXPECT_EQ(ReadAll(other, 2), "he");
  EXPECT_EQ(SetFilePointer(writer, 0, nullptr, FILE_CURRENT), 8u);
  EXPECT_EQ(SetFilePointer(other, 0, nullptr, FILE_CURRENT), 2u);
  CloseHandle(other);
  CloseHandle(copy);
  CloseHandle(writer);

  // Files that have no positions of their own read as streams.
  HANDLE zero = CreateFileA("/dev/zero", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(zero, INVALID_HANDLE_VALUE);
  EXPECT_EQ(ReadAll(zero, 3), std::string(3, '\0'));
  CloseHandle(zero);
}

// A reopened handle has a position of its own and the reopened file's
// sharing rules; it outlives the handle it was made from.
TEST_F(Files, ReOpenedHandleHasItsOwnPosition) {
  dir.write("r.bin", "0123456789");
  HANDLE first = open("r.bin", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  ASSERT_NE(first, INVALID_HANDLE_VALUE);
  char c[4] = {};
  DWORD got = 0;
  // Moves first to 3, so that a reopened handle starting at 0 can be told from one that took the
  // position over.
  ASSERT_TRUE(ReadFile(first, c, 3, &got, nullptr));
  HANDLE again = ReOpenFile(first, GENERIC_READ, FILE_SHARE_READ, 0);
  ASSERT_NE(again, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(ReadFile(again, c, 2, &got, nullptr));
  EXPECT_EQ(std::string(c, got), "01");  // from the start, not from the first handle's 3
  ASSERT_TRUE(ReadFile(first, c, 2, &got, nullptr));
  EXPECT_EQ(std::string(c, got), "34");  // the first handle's position did not move
  LARGE_INTEGER size{};
  EXPECT_TRUE(GetFileSizeEx(again, &size));
  EXPECT_EQ(size.QuadPart, 10);
  // More access than the original has, or sharing that the file's opens refuse.
  EXPECT_EQ(ReOpenFile(first, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, 0),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // A share mode of 0 refuses the reading that first and again already do, so the conflict is with
  // these open handles and not with the requested access.
  EXPECT_EQ(ReOpenFile(first, GENERIC_READ, 0, 0), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_EQ(ReOpenFile(nullptr, GENERIC_READ, FILE_SHARE_READ, 0), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  CloseHandle(first);
  // The reopened handle stands at 2 after its own earlier read, and closing first neither moves
  // nor ends it.
  ASSERT_TRUE(ReadFile(again, c, 3, &got, nullptr));
  EXPECT_EQ(std::string(c, got), "234");
  // While the reopened handle lives, writers are still kept out.
  EXPECT_EQ(open("r.bin", GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  CloseHandle(again);
  HANDLE writer = open("r.bin", GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING);
  EXPECT_NE(writer, INVALID_HANDLE_VALUE);
  CloseHandle(writer);
}

// The rule works both ways: the access of each open must be allowed by the share mode of the
// other. A writer sharing reads and then a reader sharing only reads fails, since the reader does
// not allow the writing already going on. In the last row a reader that shares writing and a
// writer that shares reading fit together.
TEST_F(Files, SharingBetweenHandles) {
  struct Case {
    DWORD access1, share1, access2, share2;
    bool secondOpens;
  } cases[] = {
      {GENERIC_READ, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ, true},
      {GENERIC_READ, FILE_SHARE_READ, GENERIC_WRITE, FILE_SHARE_READ, false},
      {GENERIC_WRITE, 0, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, false},
      {GENERIC_WRITE, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ,
       false},  // second must share writing
      {GENERIC_WRITE, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, true},
      {GENERIC_READ, 0, GENERIC_READ, FILE_SHARE_READ, false},
      {GENERIC_READ, FILE_SHARE_WRITE, GENERIC_WRITE, FILE_SHARE_READ, true},
  };
  dir.write("s.bin", "keep");
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.access1 << "/" << c.share1 << " then " << c.access2 << "/" << c.share2);
    HANDLE first = open("s.bin", c.access1, c.share1, OPEN_EXISTING);
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    HANDLE second = open("s.bin", c.access2, c.share2, OPEN_EXISTING);
    EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.secondOpens);
    if (second != INVALID_HANDLE_VALUE) {
      CloseHandle(second);
    } else {
      EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    }
    CloseHandle(first);
  }
  // A refused CREATE_ALWAYS must not have truncated the file.
  HANDLE reader = open("s.bin", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  EXPECT_EQ(open("s.bin", GENERIC_WRITE, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  // The reader did not share deletion, so the delete is refused. A POSIX host would let an open
  // file be unlinked, so the refusal has to come from the platform layer.
  EXPECT_FALSE(DeleteFileA(path("s.bin").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  CloseHandle(reader);
  // Covers both refused calls: the data was neither truncated nor deleted.
  EXPECT_EQ(dir.read("s.bin"), "keep");
}

TEST_F(Files, SharingAcrossProcesses) {
  dir.write("p.bin", "x");
  HANDLE writer = open("p.bin", GENERIC_WRITE, 0, OPEN_EXISTING);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  // The child starts while writer still holds the file without sharing, and its own open must be
  // refused for that reason.
  pid_t child = fork();
  if (child == 0) {
    HANDLE h = open("p.bin", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    // Test failures recorded in the child would not reach the parent, so the result travels as the
    // exit code. _exit also keeps the child from running destructors and the rest of the test
    // program.
    _exit(h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // WIFEXITED is asked first because the exit code means something only after a normal exit; a
  // child ended by a signal counts as a failure.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  CloseHandle(writer);
}

TEST_F(Files, ErrorsAndArguments) {
  struct Case {
    const char* relative;
    DWORD access;
    DWORD error;
  } cases[] = {
      {"missing.bin", GENERIC_READ, ERROR_FILE_NOT_FOUND},
      {"nofolder\\missing.bin", GENERIC_READ, ERROR_PATH_NOT_FOUND},
      {"", GENERIC_READ, ERROR_ACCESS_DENIED},  // the folder itself
      {"file.bin", 0, ERROR_INVALID_PARAMETER},
  };
  // The file has to exist so that, in the last row, the access of 0 is the one reason for the
  // refusal.
  dir.write("file.bin", "1");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.relative);
    EXPECT_EQ(open(c.relative, c.access, FILE_SHARE_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), c.error);
  }
  // A path with a drive letter is refused as a name and not reported as a missing file.
  EXPECT_EQ(CreateFileA("C:\\x.bin", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
  DWORD got = 0;
  char byte;
  EXPECT_FALSE(ReadFile(INVALID_HANDLE_VALUE, &byte, 1, &got, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  // An event is a valid handle of another kind, so ReadFile has to check the kind as well as
  // whether the handle exists.
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  EXPECT_FALSE(ReadFile(event, &byte, 1, &got, nullptr));  // not a file
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  CloseHandle(event);
}

// One sequence on a single folder, where each step needs what the steps before it left: a and b
// change places as copy, move and delete go on, and the folder can go only when it is empty.
TEST_F(Files, FolderAndNameOperations) {
  std::string folder = path("sub");
  EXPECT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
  EXPECT_FALSE(CreateDirectoryA(folder.c_str(), nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_FALSE(CreateDirectoryA(path("no\\sub").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(GetFileAttributesA(folder.c_str()), FILE_ATTRIBUTE_DIRECTORY);

  dir.write("sub/a.txt", "text");
  std::string a = path("sub\\a.txt"), b = path("sub\\b.txt");
  EXPECT_EQ(GetFileAttributesA(a.c_str()) & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY),
            0u);
  // Without write permission on the host, the file must show as read-only.
  chmod((dir.path() / "sub/a.txt").c_str(), 0444);
  EXPECT_NE(GetFileAttributesA(a.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  // The third argument is "fail if it exists": TRUE succeeds while b is missing and fails on the
  // repeat, and FALSE overwrites further down.
  EXPECT_TRUE(CopyFileA(a.c_str(), b.c_str(), TRUE));
  EXPECT_EQ(dir.read("sub/b.txt"), "text");
  EXPECT_FALSE(CopyFileA(a.c_str(), b.c_str(), TRUE));
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
  // Gives the target write permission, whatever mode the first copy left it with, so that the next
  // call tests overwriting alone.
  chmod((dir.path() / "sub/b.txt").c_str(), 0644);
  dir.write("sub/a.txt", "new");
  EXPECT_TRUE(CopyFileA(a.c_str(), b.c_str(), FALSE));
  EXPECT_EQ(dir.read("sub/b.txt"), "new");

  // MoveFileA does not replace an existing target, so b is deleted before the move is tried again.
  EXPECT_FALSE(MoveFileA(a.c_str(), b.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_TRUE(DeleteFileA(b.c_str()));
  EXPECT_TRUE(MoveFileA(a.c_str(), b.c_str()));
  EXPECT_EQ(GetFileAttributesA(a.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(DeleteFileA(a.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(DeleteFileA(folder.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

  // The folder still holds b.txt. The refused call leaves both in place, and the same call
  // succeeds once the file is deleted.
  EXPECT_FALSE(RemoveDirectoryA(folder.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
  EXPECT_TRUE(DeleteFileA(b.c_str()));
  EXPECT_TRUE(RemoveDirectoryA(folder.c_str()));
  // Here the parent folder is missing too, which gives ERROR_PATH_NOT_FOUND instead of the
  // ERROR_FILE_NOT_FOUND seen for a missing name in an existing folder.
  EXPECT_EQ(GetFileAttributesA(path("gone\\x").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(DeleteFileA(path("gone\\x").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(MoveFileExA(path("gone\\x").c_str(), path("y").c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

// Descriptors of this process that hold files no longer named anywhere.
int NamelessFilesHeld() {
  int count = 0;
  // On Linux the link text of a descriptor ends in " (deleted)" once its file has lost its last
  // name. The count covers the whole process, so callers compare it with an earlier count and not
  // with zero.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    // A descriptor in the listing may be gone by the time its link is read, the listing's own for
    // example; the error_code form lets it be passed over instead of throwing.
    const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    if (!error && target.ends_with(" (deleted)")) ++count;
  }
  return count;
}

// A replacing move: the name gets the new file whatever it was before (a
// file with data, an empty one, one with a second name, a link), other names
// keep what they had, and the replaced file is let go soon after.
TEST_F(Files, ReplacingMoveLeavesOtherNamesAndLetsTheOldFileGo) {
  enum class Before { kData, kEmpty, kSecondName, kLink };
  const std::string old(64 * 1024, 'o');
  // Taken before the first move, so that nameless files held for other reasons do not count
  // against these moves.
  const int heldBefore = NamelessFilesHeld();
  for (const Before before : {Before::kData, Before::kEmpty, Before::kSecondName, Before::kLink}) {
    SCOPED_TRACE(static_cast<int>(before));
    std::filesystem::remove_all(dir.path() / "m");
    std::filesystem::create_directories(dir.path() / "m");
    const std::filesystem::path target = dir.path() / "m/target.bin";
    switch (before) {
      case Before::kData: dir.write("m/target.bin", old); break;
      case Before::kEmpty: dir.write("m/target.bin", ""); break;
      case Before::kSecondName:
        dir.write("m/target.bin", old);
        // The replaced data still has a name here, so other.bin must keep the old content: writing
        // the new data into the existing file would change both names.
        std::filesystem::create_hard_link(target, dir.path() / "m/other.bin");
        break;
      case Before::kLink:
        dir.write("m/other.bin", old);
        // The link text is relative and is resolved from the link's own folder, m. The move must
        // replace the link itself and leave the file it leads to.
        std::filesystem::create_symlink("other.bin", target);
        break;
    }
    dir.write("m/new.tmp", "new");
    // The target is asked for in another case, so the move has to find target.bin; on a
    // case-sensitive host it would otherwise add a second file and leave the old one.
    ASSERT_TRUE(MoveFileExA(path("m\\new.tmp").c_str(), path("m\\TARGET.bin").c_str(),
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
    EXPECT_FALSE(std::filesystem::is_symlink(target));
    EXPECT_EQ(dir.read("m/target.bin"), "new");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "m/new.tmp"));
    if (before == Before::kSecondName || before == Before::kLink) {
      EXPECT_EQ(dir.read("m/other.bin"), old);
    }
  }
  // Nothing replaced stays held: within a few seconds on the busiest machine.
  for (int i = 0; i < 500 && NamelessFilesHeld() > heldBefore; ++i) usleep(10000);
  EXPECT_EQ(NamelessFilesHeld(), heldBefore);
}

// Each part of a path is looked up in the folder found so far. For "data\\new.bin" the folder
// becomes Data, while new.bin matches nothing and stays as asked; after a missing folder, as in
// "nodata\\WND.ARC", the rest stays as written too.
TEST_F(Files, NamesAreFoundWithoutRegardToAsciiCase) {
  dir.write("Data/wnd.arc", "wnd");
  struct Case {
    const char* asked;
    const char* found;  // relative host path
  } cases[] = {
      {"Data\\Wnd.arc", "Data/wnd.arc"},
      {"DATA\\WND.ARC", "Data/wnd.arc"},
      {"data\\new.bin", "Data/new.bin"},  // a missing file lands in the existing folder
      {"data\\sub\\x", "Data/sub/x"},
      // Parts that exist as written stay as written; doubled separators go
      // once a part is looked for; a separator at the end stays.
      {"Data\\..\\DATA\\WND.ARC", "Data/../Data/wnd.arc"},
      {"DATA\\\\wnd.arc", "Data/wnd.arc"},
      {"DATA\\", "Data/"},
      {"Data\\wnd.arc\\", "Data/wnd.arc/"},
      {"Data\\WND.ARC\\", "Data/wnd.arc/"},
      {"nodata\\WND.ARC", "nodata/WND.ARC"},
      {"Data\\wnd.arc\\x", "Data/wnd.arc/x"},  // below a file
      {"DATA\\wnd.arc\\x", "Data/wnd.arc/x"},
  };
  for (const Case& c : cases) {
    char host[PATH_MAX];
    ASSERT_TRUE(kp::platform::HostPathFromEnginePath(path(c.asked).c_str(), host, sizeof host));
    // Joining with / does not normalise, so a ".." or a separator at the end remains in the
    // expected text and is compared exactly.
    EXPECT_EQ(std::string(host), (dir.path() / c.found).string()) << c.asked;
  }
  // What a missing name is: a missing file, or a path through a file or a
  // missing folder.
  for (const auto& [asked, error] : {std::pair{"DATA\\none.bin", ERROR_FILE_NOT_FOUND},
                                     std::pair{"Data\\wnd.arc\\x", ERROR_PATH_NOT_FOUND},
                                     std::pair{"DATA\\none\\x", ERROR_PATH_NOT_FOUND}}) {
    EXPECT_EQ(GetFileAttributesA(path(asked).c_str()), INVALID_FILE_ATTRIBUTES) << asked;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(error)) << asked;
  }
  HANDLE h = open("DATA\\Wnd.ARC", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(ReadAll(h), "wnd");
  CloseHandle(h);
  // An open that may create finds the existing file in another case too.
  h = open("DATA\\WND.ARC", GENERIC_READ | GENERIC_WRITE, 0, OPEN_ALWAYS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(ReadAll(h), "wnd");
  CloseHandle(h);
  // On a case-sensitive host a second file under the asked spelling would have been possible; its
  // absence shows that the existing one was opened.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "Data" / "WND.ARC"));
  char tiny[4];
  // Four bytes cannot hold the path, and the call must fail instead of handing back a shortened
  // one.
  EXPECT_FALSE(kp::platform::HostPathFromEnginePath(path("Data").c_str(), tiny, sizeof tiny));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

TEST_F(Files, Cp932NamesRoundTrip) {
  // 表 ends in 0x5C, which must not split the name.
  std::string name = "表示\\ソ.txt";
  ASSERT_TRUE(CreateDirectoryA(path("表示").c_str(), nullptr));
  HANDLE h = open(name, GENERIC_WRITE, 0, CREATE_NEW);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  Write(h, "jp");
  CloseHandle(h);
  // The host has the names in UTF-8, spelled here as bytes because the other literals are in
  // CP932. ソ also ends in 0x5C there (0x83 0x5C), so both parts of the name test the separator
  // handling.
  EXPECT_EQ(dir.read("\xE8\xA1\xA8\xE7\xA4\xBA/\xE3\x82\xBD.txt"), "jp");

  char engine[PATH_MAX];
  std::string host = (dir.path() / "\xE8\xA1\xA8\xE7\xA4\xBA/\xE3\x82\xBD.txt").string();
  ASSERT_TRUE(kp::platform::EnginePathFromHostPath(host.c_str(), engine, sizeof engine));
  EXPECT_EQ(std::string(engine), path(name));

  WIN32_FIND_DATAA data;
  // The pattern's folder part contains the 0x5C byte as well, and its upper-case extension must
  // still match the file.
  HANDLE find = FindFirstFileA(path("表示\\*.TXT").c_str(), &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  EXPECT_STREQ(data.cFileName, "ソ.txt");
  FindClose(find);
}

TEST_F(Files, FindFirstFileMatchesPatterns) {
  // The five bytes of content are what nFileSizeLow is compared with at the end of the test.
  for (const char* name : {"a.arc", "B.ARC", "ab.txt", "c", "abc.arc"}) dir.write(name, "12345");
  ASSERT_TRUE(CreateDirectoryA(path("folder").c_str(), nullptr));
  // An empty result means that the search did not start. In that case nothing else is called, so
  // the last error of FindFirstFileA is still there for the caller to check.
  auto find = [&](const char* pattern) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA data;
    HANDLE h = FindFirstFileA(path(pattern).c_str(), &data);
    if (h == INVALID_HANDLE_VALUE) return names;
    // FindFirstFileA already delivers the first match, so the name is taken before the next one is
    // asked for.
    do names.push_back(data.cFileName);
    while (FindNextFileA(h, &data));
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    EXPECT_TRUE(FindClose(h));
    return names;
  };
  using Names = std::vector<std::string>;
  // The lists are compared in order, and the order ignores case: by byte value B.ARC would come
  // before a.arc.
  EXPECT_EQ(find("*.arc"), (Names{"a.arc", "abc.arc", "B.ARC"}));
  EXPECT_EQ(find("?.ARC"), (Names{"a.arc", "B.ARC"}));
  EXPECT_EQ(find("a*"), (Names{"a.arc", "ab.txt", "abc.arc"}));
  // "*.*" also matches names without a dot, such as c and folder, and brings in the two dot
  // entries.
  EXPECT_EQ(find("*.*"), (Names{".", "..", "a.arc", "ab.txt", "abc.arc", "B.ARC", "c", "folder"}));
  EXPECT_EQ(find("AB.txt"), (Names{"ab.txt"}));
  EXPECT_TRUE(find("*.zip").empty());
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(find("nofolder\\*").empty());
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

  WIN32_FIND_DATAA data;
  HANDLE h = FindFirstFileA(path("fold*").c_str(), &data);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);
  FindClose(h);
  h = FindFirstFileA(path("c").c_str(), &data);
  EXPECT_EQ(data.nFileSizeLow, 5u);
  EXPECT_EQ(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
  FindClose(h);
}

TEST_F(Files, RuntimeFindFirst) {
  dir.write("x.dat", "123");
  ASSERT_TRUE(CreateDirectoryA(path("Sub").c_str(), nullptr));
  _finddata64i32_t data;
  intptr_t h = _findfirst64i32(path("*.*").c_str(), &data);
  ASSERT_NE(h, -1);
  std::vector<std::string> names;
  std::set<std::string> folders;
  do {
    names.push_back(data.name);
    // The flags belong to the current entry and the next call overwrites data, so folders are
    // noted while the entry is at hand.
    if (data.attrib & _A_SUBDIR) folders.insert(data.name);
    if (names.back() == "x.dat") {
      EXPECT_EQ(data.size, 3u);
    }
  } while (_findnext64i32(h, &data) == 0);
  // The runtime search signals its end through errno, which is read before _findclose can change
  // it.
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(_findclose(h), 0);
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", "Sub", "x.dat"}));
  EXPECT_EQ(folders, (std::set<std::string>{".", "..", "Sub"}));

  // A symbolic link is a reparse point with the attributes of what it leads to.
  std::filesystem::create_directory_symlink(dir.path() / "Sub", dir.path() / "Link");
  std::filesystem::create_symlink(dir.path() / "x.dat", dir.path() / "y.dat");
  h = _findfirst64i32(path("*.*").c_str(), &data);
  ASSERT_NE(h, -1);
  std::map<std::string, unsigned> attributes;
  do attributes[data.name] = data.attrib;
  while (_findnext64i32(h, &data) == 0);
  _findclose(h);
  EXPECT_EQ(attributes["Sub"], FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(attributes["Link"], FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);
  // Read-only depends on the file's permissions and is masked out; the remaining bits must match
  // exactly.
  EXPECT_EQ(attributes["y.dat"] & ~FILE_ATTRIBUTE_READONLY,
            FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_REPARSE_POINT);
  EXPECT_EQ(attributes["x.dat"] & FILE_ATTRIBUTE_REPARSE_POINT, 0u);

  // The searches above ended with ENOENT and success does not reset errno, so without this line
  // the final check could pass on the old value.
  errno = 0;
  EXPECT_EQ(_findfirst64i32(path("*.none").c_str(), &data), -1);
  EXPECT_EQ(errno, ENOENT);
}

TEST(ProgramPaths, ModuleFileAndCurrentDirectory) {
  char buffer[PATH_MAX];
  DWORD n = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
  ASSERT_GT(n, 0u);
  EXPECT_EQ(buffer[0], '\\');
  // INVALID_FILE_ATTRIBUTES has all bits set, so a path that does not exist fails this check just
  // as a folder does.
  EXPECT_EQ(GetFileAttributesA(buffer) & (FILE_ATTRIBUTE_DIRECTORY | 0x80000000u),
            0u);  // an existing file
  char small[4];
  // When the buffer is too small, the result is the buffer's size, 4, and the text is cut to three
  // characters and a terminator.
  EXPECT_EQ(GetModuleFileNameA(nullptr, small, sizeof small), 4u);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(strlen(small), 3u);

  // With no buffer the call returns the size needed including the terminator; on success it
  // returns the length without it, hence needed - 1.
  DWORD needed = GetCurrentDirectoryA(0, nullptr);
  ASSERT_GT(needed, 1u);
  EXPECT_EQ(GetCurrentDirectoryA(sizeof buffer, buffer), needed - 1);
  EXPECT_EQ(GetFileAttributesA(buffer), FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

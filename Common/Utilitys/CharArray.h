// Fixed-capacity strings without heap use. ICharStream is the interface over a
// character buffer with room for capacity + 1 characters; CCharArray supplies
// its own storage. Text is CP932; appends never split a double-byte character.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "win32/Win32Text.h"

namespace kp::chararray {
// Formats into out (size bytes including the terminator); the full length of
// the formatted text, or a negative value on a format error.
inline int VFormat(char* out, size_t size, const char* format, va_list args) {
  return std::vsnprintf(out, size, format, args);
}
// Bytes of text that can be copied without passing n bytes, the text's
// terminator, or cutting a double-byte character in two.
inline uint32_t DbcsSpan(const char* text, uint32_t n) {
  uint32_t i = 0;
  while (i < n && text[i] != '\0') {
    if (IsDBCSLeadByte(static_cast<BYTE>(text[i]))) {
      if (i + 2 > n || text[i + 1] == '\0') break;
      i += 2;
    } else {
      ++i;
    }
  }
  return i;
}
}  // namespace kp::chararray

template <class T>
class ICharStream {
 public:
  // A stream over a caller's buffer with room for capacity + 1 characters;
  // a bare stream (no buffer) has capacity 0.
  explicit ICharStream(T* buffer = nullptr, uint32_t capacity = 0)
      : m_buffer(buffer), m_capacity(buffer ? capacity : 0), m_length(0) {
    if (m_buffer) m_buffer[0] = 0;
  }
  virtual ~ICharStream() {}

  // Fills the buffer with terminators and empties the text.
  virtual void Clear() {
    if (m_buffer) std::memset(m_buffer, 0, (static_cast<size_t>(m_capacity) + 1) * sizeof(T));
    m_length = 0;
  }

  // Clear, then AppendFormat; true when text was written.
  virtual bool Format(const T* format, ...) __attribute__((format(printf, 2, 3))) {
    Clear();
    va_list args;
    va_start(args, format);
    bool ok = AppendFormatV(format, args);
    va_end(args);
    return ok;
  }

  // Formats at the end of the text. True when the formatted text was not empty
  // and fitted entirely; otherwise the earlier text stays as it was.
  virtual bool AppendFormat(const T* format, ...) __attribute__((format(printf, 2, 3))) {
    va_list args;
    va_start(args, format);
    bool ok = AppendFormatV(format, args);
    va_end(args);
    return ok;
  }

  // Appends n characters of text: 1 when they fitted, 0 (nothing appended)
  // when they do not. Copying stops early at the text's terminator and before
  // a double-byte character that would be cut at the n-th byte; the length
  // grows by what was copied.
  virtual int AppendN(const T* text, uint32_t n) {
    if (n == 0) return 1;
    if (!m_buffer || !text || m_capacity - m_length < n) return 0;
    uint32_t copied = kp::chararray::DbcsSpan(text, n);
    std::memmove(m_buffer + m_length, text, copied * sizeof(T));
    m_length += copied;
    m_buffer[m_length] = 0;
    return 1;
  }

  virtual uint32_t GetLength() const { return m_length; }

  // The length becomes n (at most the capacity) and the character at n the
  // terminator.
  virtual void SetLength(uint32_t n) {
    if (n > m_capacity) n = m_capacity;
    m_length = n;
    if (m_buffer) m_buffer[n] = 0;
  }

  // Takes the length of the text up to its terminator.
  virtual void UpdateLength() {
    uint32_t n = 0;
    if (m_buffer)
      while (n < m_capacity && m_buffer[n] != 0) ++n;
    SetLength(n);
  }

  virtual uint32_t GetCapacity() const { return m_capacity; }

  virtual T* GetBuffer() { return m_buffer; }
  virtual const T* GetString() const { return m_buffer; }
  virtual const T* c_str() const { return m_buffer; }

  // Copies the other stream's text: 0, or -1 (nothing changed) when it is
  // longer than this capacity.
  virtual int Assign(const ICharStream<T>& other) {
    if (m_capacity < other.m_length) return -1;
    if (!m_buffer) return other.m_length == 0 ? 0 : -1;
    if (other.m_buffer && &other != this)
      std::memmove(m_buffer, other.m_buffer, other.m_length * sizeof(T));
    m_length = other.m_length;
    m_buffer[m_length] = 0;
    return 0;
  }

  // Assign; throws the integer -1 when the other text does not fit.
  virtual ICharStream<T>& operator=(const ICharStream<T>& other) {
    if (Assign(other) != 0) throw -1;
    return *this;
  }

  bool AppendFormatV(const T* format, va_list args) {
    if (!m_buffer || !format) return false;
    size_t room = static_cast<size_t>(m_capacity - m_length) + 1;
    int n = kp::chararray::VFormat(m_buffer + m_length, room, format, args);
    bool fits = n > 0 && static_cast<size_t>(n) < room;
    if (fits) m_length += static_cast<uint32_t>(n);
    m_buffer[m_length] = 0;
    return fits;
  }

 protected:
  T* m_buffer;
  uint32_t m_capacity;
  uint32_t m_length;
};

template <class T, uint32_t N>
class CCharArray : public ICharStream<T> {
 public:
  CCharArray() : ICharStream<T>(m_storage, N), m_storage() {}
  CCharArray(const CCharArray& other) : ICharStream<T>(m_storage, N), m_storage() {
    this->Assign(other);
  }
  ~CCharArray() override {}

  ICharStream<T>& operator=(const ICharStream<T>& other) override {
    return ICharStream<T>::operator=(other);
  }
  virtual CCharArray& operator=(const CCharArray& other) {
    if (this->Assign(other) != 0) throw -1;
    return *this;
  }

 private:
  T m_storage[N + 1];
};

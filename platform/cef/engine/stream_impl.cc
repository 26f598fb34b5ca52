// Stream readers and writers over files, memory and program handlers.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "cef_stream.h"

namespace {

// Owns the FILE: the factory below creates a reader only after fopen succeeds, and the destructor
// closes the file. The mutex serializes every stdio call on the shared handle.
class FileReader : public CefStreamReader {
 public:
  explicit FileReader(FILE* file) : file_(file) {}
  ~FileReader() override { fclose(file_); }

  size_t Read(void* ptr, size_t size, size_t n) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // A null buffer or zero item size reads nothing and returns 0 items.
    if (!ptr || !size)
      return 0;
    return fread(ptr, size, n, file_);
  }
  int Seek(int64_t offset, int whence) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // Passes through fseeko's result: 0 on success, -1 on failure.
    return fseeko(file_, static_cast<off_t>(offset), whence);
  }
  int64_t Tell() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return ftello(file_);
  }
  int Eof() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return feof(file_);
  }
  bool MayBlock() override { return true; }

 private:
  std::mutex mutex_;
  FILE* file_;

  IMPLEMENT_REFCOUNTING(FileReader);
};

// Copies the caller's bytes at construction, so the source buffer need not outlive the reader.
// offset_ is the read position, guarded by mutex_.
class DataReader : public CefStreamReader {
 public:
  DataReader(const void* data, size_t size)
      : data_(static_cast<const char*>(data),
              static_cast<const char*>(data) + size) {}

  size_t Read(void* ptr, size_t size, size_t n) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!ptr || !size)
      return 0;
    // Only whole items are copied. With 10 bytes left, size 4 and n 5, this reads 2 items (8
    // bytes). The remaining 2 bytes can never be returned by a read of size 4, and Eof still
    // reports 0.
    size_t items = std::min(n, (data_.size() - offset_) / size);
    memcpy(ptr, data_.data() + offset_, items * size);
    offset_ += items * size;
    return items;
  }
  int Seek(int64_t offset, int whence) override {
    std::lock_guard<std::mutex> lock(mutex_);
    int64_t base;
    switch (whence) {
      case SEEK_SET:
        base = 0;
        break;
      case SEEK_CUR:
        base = static_cast<int64_t>(offset_);
        break;
      case SEEK_END:
        base = static_cast<int64_t>(data_.size());
        break;
      default:
        return -1;
    }
    // Seeking exactly to the end is allowed. A target before 0 or past the end fails and leaves
    // offset_ unchanged. Example: with 100 bytes, SEEK_END and offset -10 moves to 90.
    int64_t target = base + offset;
    if (target < 0 || target > static_cast<int64_t>(data_.size()))
      return -1;
    offset_ = static_cast<size_t>(target);
    return 0;
  }
  int64_t Tell() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int64_t>(offset_);
  }
  int Eof() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return offset_ >= data_.size() ? 1 : 0;
  }
  bool MayBlock() override { return false; }

 private:
  std::mutex mutex_;
  std::vector<char> data_;
  size_t offset_ = 0;

  IMPLEMENT_REFCOUNTING(DataReader);
};

// Forwards every call to the program's handler and takes no lock of its own, so any thread safety
// depends on the handler.
class HandlerReader : public CefStreamReader {
 public:
  explicit HandlerReader(CefRefPtr<CefReadHandler> handler)
      : handler_(handler) {}

  size_t Read(void* ptr, size_t size, size_t n) override {
    if (!ptr || !size)
      return 0;
    size_t items = handler_->Read(ptr, size, n);
    // A handler may not claim more than it was asked for.
    return std::min(items, n);
  }
  int Seek(int64_t offset, int whence) override {
    return handler_->Seek(offset, whence);
  }
  int64_t Tell() override { return handler_->Tell(); }
  int Eof() override { return handler_->Eof(); }
  bool MayBlock() override { return handler_->MayBlock(); }

 private:
  CefRefPtr<CefReadHandler> handler_;

  IMPLEMENT_REFCOUNTING(HandlerReader);
};

// Owns and closes its FILE like FileReader. The factory opens it with "wb", which creates the file
// or truncates an existing one.
class FileWriter : public CefStreamWriter {
 public:
  explicit FileWriter(FILE* file) : file_(file) {}
  ~FileWriter() override { fclose(file_); }

  size_t Write(const void* ptr, size_t size, size_t n) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!ptr || !size)
      return 0;
    return fwrite(ptr, size, n, file_);
  }
  int Seek(int64_t offset, int whence) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return fseeko(file_, static_cast<off_t>(offset), whence);
  }
  int64_t Tell() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return ftello(file_);
  }
  int Flush() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return fflush(file_);
  }
  bool MayBlock() override { return true; }

 private:
  std::mutex mutex_;
  FILE* file_;

  IMPLEMENT_REFCOUNTING(FileWriter);
};

class HandlerWriter : public CefStreamWriter {
 public:
  explicit HandlerWriter(CefRefPtr<CefWriteHandler> handler)
      : handler_(handler) {}

  size_t Write(const void* ptr, size_t size, size_t n) override {
    if (!ptr || !size)
      return 0;
    // Clamps the handler's reported count to n, as HandlerReader does for reads.
    return std::min(handler_->Write(ptr, size, n), n);
  }
  int Seek(int64_t offset, int whence) override {
    return handler_->Seek(offset, whence);
  }
  int64_t Tell() override { return handler_->Tell(); }
  int Flush() override { return handler_->Flush(); }
  bool MayBlock() override { return handler_->MayBlock(); }

 private:
  CefRefPtr<CefWriteHandler> handler_;

  IMPLEMENT_REFCOUNTING(HandlerWriter);
};

}  // namespace

// static
CefRefPtr<CefStreamReader> CefStreamReader::CreateForFile(
    const CefString& fileName) {
  // An empty name returns null before fopen is tried. The "rb" mode reads bytes without newline
  // translation.
  std::string path = fileName.ToString();
  if (path.empty())
    return nullptr;
  FILE* file = fopen(path.c_str(), "rb");
  if (!file)
    return nullptr;
  return new FileReader(file);
}

// static
CefRefPtr<CefStreamReader> CefStreamReader::CreateForData(void* data,
                                                          size_t size) {
  // Null data with a nonzero size is rejected. Null data with size 0 yields an empty reader whose
  // Eof is 1 from the start.
  if (!data && size)
    return nullptr;
  return new DataReader(data, data ? size : 0);
}

// static
CefRefPtr<CefStreamReader> CefStreamReader::CreateForHandler(
    CefRefPtr<CefReadHandler> handler) {
  // A null handler gives a null reader, since every HandlerReader method calls through handler_.
  if (!handler)
    return nullptr;
  return new HandlerReader(handler);
}

// static
CefRefPtr<CefStreamWriter> CefStreamWriter::CreateForFile(
    const CefString& fileName) {
  std::string path = fileName.ToString();
  if (path.empty())
    return nullptr;
  FILE* file = fopen(path.c_str(), "wb");
  if (!file)
    return nullptr;
  return new FileWriter(file);
}

// static
CefRefPtr<CefStreamWriter> CefStreamWriter::CreateForHandler(
    CefRefPtr<CefWriteHandler> handler) {
  // Same null check as the reader factory, since every HandlerWriter method calls through
  // handler_.
  if (!handler)
    return nullptr;
  return new HandlerWriter(handler);
}

#pragma once

#include <stdexcept>
#include <string>

namespace mirelka {

// Errors raised while a chromatogram file is read. CChmFile::Open and
// CPassport::ReadFromFile catch them and report only success or failure; nothing else in
// the chromatogram readers throws (a std::bad_alloc is turned into MemoryError).
class StreamError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The stream ended in the middle of a value, or a count or length announces more than
// the bytes that remain.
class EndOfFileError : public StreamError {
 public:
  using StreamError::StreamError;
};

// A value that cannot be decoded (a string length beyond 0x7FFFFFFF characters).
class ArchiveError : public StreamError {
 public:
  using StreamError::StreamError;
};

// A stream whose header is not one this program reads (wrong magic word, version too
// new, a negative count).
class FormatError : public StreamError {
 public:
  using StreamError::StreamError;
};

// A request the data cannot answer (interpolation on fewer than two samples, peaks
// without a signal).
class InvalidArgumentError : public StreamError {
 public:
  using StreamError::StreamError;
};

// An allocation that failed.
class MemoryError : public StreamError {
 public:
  using StreamError::StreamError;
};

// The compound file itself: it cannot be opened, a stream is missing, or a stream's
// bytes cannot be read.
class FileError : public StreamError {
 public:
  using StreamError::StreamError;
};

// The system failed to read the file's bytes (EIO, ENOMEM, ...): not a fault of the file.
class SystemReadError : public StreamError {
 public:
  SystemReadError(const std::string& what, int errorNumber) : StreamError(what), errorNumber_(errorNumber) {}
  int errorNumber() const { return errorNumber_; }

 private:
  int errorNumber_;
};

}  // namespace mirelka

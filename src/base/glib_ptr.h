// Owning wrappers for GLib handles, so that no GObject, GError or g_malloc'd text is ever held
// by a raw pointer. Header-only: a library that includes it links GLib itself. Any thread for
// GError and text; GObjects as their own type says.
#pragma once

#include <glib-object.h>

#include <memory>
#include <string>
#include <utility>

namespace corvanel {

struct GObjectUnref {
  void operator()(gpointer object) const {
    if (object != nullptr) g_object_unref(object);
  }
};

// Holds one reference. Use adopt() for a reference the caller already owns (a *_new result) and
// retain() to take a new one.
template <typename T>
class GObjectPtr {
 public:
  GObjectPtr() = default;
  static GObjectPtr adopt(T* object) { return GObjectPtr(object); }
  static GObjectPtr retain(T* object) {
    if (object != nullptr) g_object_ref(object);
    return GObjectPtr(object);
  }

  T* get() const { return ptr_.get(); }
  T* release() { return ptr_.release(); }
  explicit operator bool() const { return ptr_ != nullptr; }

 private:
  explicit GObjectPtr(T* object) : ptr_(object) {}
  std::unique_ptr<T, GObjectUnref> ptr_;
};

struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GFreeDeleter {
  void operator()(gpointer data) const { g_free(data); }
};
using GCharPtr = std::unique_ptr<gchar, GFreeDeleter>;

struct GBytesUnref {
  void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};
using GBytesPtr = std::unique_ptr<GBytes, GBytesUnref>;

struct GStrvDeleter {
  void operator()(gchar** strv) const { g_strfreev(strv); }
};
using GStrvPtr = std::unique_ptr<gchar*, GStrvDeleter>;

// Text of a GError for messages, or `fallback` when no error was set.
inline std::string error_text(const GErrorPtr& error, const char* fallback = "unknown error") {
  return error ? std::string(error->message) : std::string(fallback);
}

// Collects a GError out-parameter into a GErrorPtr:  call(..., ErrorOut(err)).
class ErrorOut {
 public:
  explicit ErrorOut(GErrorPtr& target) : target_(target) {}
  ~ErrorOut() { target_.reset(raw_); }
  ErrorOut(const ErrorOut&) = delete;
  ErrorOut& operator=(const ErrorOut&) = delete;
  operator GError**() { return &raw_; }

 private:
  GErrorPtr& target_;
  GError* raw_ = nullptr;
};

}  // namespace corvanel

#pragma once
// Owning pointers for GLib, GTK and WebKit handles: each releases its handle when it goes out
// of scope, so no early return or failure leaks one or releases it twice.
#include <glib-object.h>
#include <webkit2/webkit2.h>

#include <memory>

namespace cantrela {

template <auto Release>
struct Releaser {
  template <class T>
  void operator()(T* p) const {
    if (p) Release(p);
  }
};

template <class T, auto Release>
using Owned = std::unique_ptr<T, Releaser<Release>>;

template <class T>
using GObjectPtr = Owned<T, g_object_unref>;
using GCharPtr = Owned<char, g_free>;
using GErrorPtr = Owned<GError, g_error_free>;
using GBytesPtr = Owned<GBytes, g_bytes_unref>;
using UserScriptPtr = Owned<WebKitUserScript, webkit_user_script_unref>;
using MessageReplyPtr = Owned<WebKitScriptMessageReply, webkit_script_message_reply_unref>;
using ApplicationInfoPtr = Owned<WebKitApplicationInfo, webkit_application_info_unref>;

// Takes over a new reference: own(g_file_new_for_path(p)).
template <class T>
GObjectPtr<T> own(T* object) {
  return GObjectPtr<T>(object);
}

// The out-parameter of a call that may fail, owned by `slot` once the call returns:
//   GErrorPtr error;
//   if (!g_something(…, out(error))) use(error->message);
class ErrorOut {
 public:
  explicit ErrorOut(GErrorPtr& slot) : slot_(slot) {}
  ~ErrorOut() { slot_.reset(raw_); }
  ErrorOut(const ErrorOut&) = delete;
  ErrorOut& operator=(const ErrorOut&) = delete;
  operator GError**() { return &raw_; }

 private:
  GErrorPtr& slot_;
  GError* raw_ = nullptr;
};

inline ErrorOut out(GErrorPtr& slot) { return ErrorOut(slot); }

}  // namespace cantrela

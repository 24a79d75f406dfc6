#include "framework/linux/held_bytes.h"

#include <fcntl.h>
#include <sys/mman.h>

#include <memory>
#include <string_view>
#include <utility>

#include "base/file_descriptor.h"
#include "framework/linux/page_extension/byte_channel.h"

namespace corvanel::framework::gtk {
namespace {

struct HoldRequest {
  std::move_only_function<void(bool)> done;
};

void on_hold_reply(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<HoldRequest> request(static_cast<HoldRequest*>(data));
  auto reply = GObjectPtr<WebKitUserMessage>::adopt(
      webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(source), result, nullptr));
  // An extension that is missing, of another make or failing answers with an error or with
  // anything but the request's own name.
  const bool held = reply && std::string_view(webkit_user_message_get_name(reply.get())) ==
                                 byte_channel::kHoldBytes;
  request->done(held);
}

}  // namespace

GObjectPtr<GUnixFDList> bytes_in_memory_file(const std::vector<std::uint8_t>& bytes) {
  UniqueFd fd(memfd_create("corvanel-bytes", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (!fd) return {};
  // Sealed, the file is exactly these bytes for whoever receives it.
  constexpr int kSeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL;
  const std::string_view data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (!write_all(fd.get(), data) || fcntl(fd.get(), F_ADD_SEALS, kSeals) != 0) return {};
  // The list takes the descriptor over.
  const int owned = fd.release();
  return GObjectPtr<GUnixFDList>::adopt(g_unix_fd_list_new_from_array(&owned, 1));
}

void hold_in_page(WebKitWebView* view, std::uint64_t number, GObjectPtr<GUnixFDList> file,
                  std::move_only_function<void(bool held)> done) {
  WebKitUserMessage* message = webkit_user_message_new_with_fd_list(
      byte_channel::kHoldBytes, g_variant_new(byte_channel::kParametersType, guint64{number}),
      file.get());
  webkit_web_view_send_message_to_page(view, message, nullptr, on_hold_reply,
                                       new HoldRequest{std::move(done)});
}

}  // namespace corvanel::framework::gtk

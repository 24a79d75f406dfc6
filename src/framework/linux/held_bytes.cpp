#include "framework/linux/held_bytes.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string_view>
#include <utility>

#include "framework/linux/page_extension/byte_channel.h"

namespace corvanel::framework::gtk {
namespace {

bool write_all(int fd, const std::uint8_t* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t wrote = ::write(fd, data + done, size - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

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
  const int fd = memfd_create("corvanel-bytes", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return {};
  // Sealed, the file is exactly these bytes for whoever receives it.
  constexpr int kSeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL;
  if (!write_all(fd, bytes.data(), bytes.size()) || fcntl(fd, F_ADD_SEALS, kSeals) != 0) {
    ::close(fd);
    return {};
  }
  // The list takes the descriptor over.
  return GObjectPtr<GUnixFDList>::adopt(G_UNIX_FD_LIST(g_unix_fd_list_new_from_array(&fd, 1)));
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

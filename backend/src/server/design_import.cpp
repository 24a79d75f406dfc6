/*
 * Turns a design tool link into stored PNG frames that can later be compared. parse_design_link
 * extracts the file key and an optional node id; import_frames renews an access token close to
 * expiry, looks up the frames, requests their renders in one call, then downloads and stores them
 * one by one. Failures of the lookup and render requests go through tool_failure, whose 401 reply
 * also makes import_frames drop the stored connection. Blob names combine the user's e-mail with
 * frame_stem, so importing an unchanged frame again yields the same name.
 */
#include "server/design_import.h"

#include <fmt/format.h>

#include <regex>

#include "server/crypto.h"
#include "server/sas.h"
#include "url/url.h"

namespace corvanel::backend {
namespace {

// A downloaded render that does not begin with these bytes is refused before anything is stored
// for it.
constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";
// Limits the name part of a stem in bytes; the underscore and node id that frame_stem adds come on
// top.
constexpr std::size_t kMaxStemName = 80;

std::int64_t unix_now(const Services& services) {
  return std::chrono::duration_cast<std::chrono::seconds>(services.now().time_since_epoch())
      .count();
}

// Accepts two numbers joined by a colon, such as "12:34"; "12:" or a longer compound id is
// refused. The regex is static, so it is compiled once.
bool is_node_id(std::string_view id) {
  static const std::regex kRule(R"(^[0-9]+:[0-9]+$)");
  return std::regex_match(id.begin(), id.end(), kRule);
}

// The design tool's refusal as this service's reply.
Reply tool_failure(const DesignFailure& failure, const DesignConnection& connection) {
  // A 403 with the message "Invalid token" counts as an expired connection, so it has to be sorted
  // out before the general 403 below, which means the account lacks access to the file.
  if (failure.status == 401 || (failure.status == 403 && failure.message == "Invalid token")) {
    OrderedJson body;
    body["detail"] = "The design tool connection has expired; connect again";
    body["error"] = "The design tool connection has expired";
    body["error_code"] = "DESIGN_TOKEN_EXPIRED";
    return json_reply(401, body);
  }
  // Names the connected account, so the user can see which one lacks access. The address appears
  // both inside detail and at the top level.
  if (failure.status == 403) {
    OrderedJson detail;
    detail["message"] = "The connected design tool account has no access to this file";
    detail["figma_email"] = connection.design_email;
    OrderedJson body;
    body["detail"] = std::move(detail);
    body["figma_email"] = connection.design_email;
    body["error"] = "The connected design tool account has no access to this file";
    body["error_code"] = "FILE_ACCESS_DENIED";
    return json_reply(403, body);
  }
  if (failure.status == 404)
    return extract_error(404, "FILE_NOT_FOUND", "The design file or frame was not found");
  if (failure.status == 429)
    return extract_error(429, "RATE_LIMITED", "The design tool is busy; try again in a minute");
  // Every other status ends here as a 502, including the tool's own server errors.
  return extract_error(502, "DESIGN_TOOL_ERROR",
                       "The design tool did not answer as expected; try again");
}

// Whether a node is something a page is built from: a frame-like container with a box.
bool is_frame(const Json& node) {
  static const std::array<std::string_view, 4> kTypes = {"FRAME", "COMPONENT", "COMPONENT_SET",
                                                         "INSTANCE"};
  // A node without a "visible" member counts as visible; only an explicit false hides it.
  const std::string type = node.value("type", "");
  return std::find(kTypes.begin(), kTypes.end(), type) != kTypes.end() &&
         node.contains("absoluteBoundingBox") && node.value("visible", true);
}

// The frames a link names: the node itself when it has a box, the frames of a page, or the
// frames of the file's first page when no node is named.
std::expected<std::vector<Json>, Reply> frames_of(const Services& services,
                                                  const DesignConnection& connection,
                                                  const DesignLink& link) {
  const std::string& token = connection.tokens.access_token;
  Json container;
  if (link.node_id) {
    auto reply = services.design.nodes(token, link.file_key, {*link.node_id});
    if (!reply) return std::unexpected(tool_failure(reply.error(), connection));
    // An id the tool does not know may come back as null or without a document, so both are
    // treated as not found. The failure built here reuses tool_failure's 404 reply.
    const Json& entry = (*reply)["nodes"][*link.node_id];
    if (!entry.is_object() || !entry.contains("document")) {
      return std::unexpected(tool_failure({404, ""}, connection));
    }
    container = entry["document"];
    // A node named directly is taken whatever its type, as long as it has a box and is not a page;
    // the is_frame test applies only to children.
    if (container.contains("absoluteBoundingBox") && container.value("type", "") != "CANVAS") {
      return std::vector<Json>{container};
    }
  } else {
    auto reply = services.design.file(token, link.file_key);
    if (!reply) return std::unexpected(tool_failure(reply.error(), connection));
    const Json& pages = (*reply)["document"]["children"];
    if (!pages.is_array() || pages.empty())
      return std::unexpected(tool_failure({404, ""}, connection));
    container = pages[0];
  }
  // Only direct children are looked at, so frames nested inside other containers are not listed
  // separately.
  std::vector<Json> frames;
  if (container.contains("children") && container["children"].is_array()) {
    for (const auto& child : container["children"]) {
      if (is_frame(child)) frames.push_back(child);
    }
  }
  if (frames.empty()) {
    return std::unexpected(
        extract_error(404, "NO_FRAMES_FOUND", "No frames were found at this link"));
  }
  return frames;
}

std::string image_link(const Services& services, const std::string& blob_name,
                       std::string_view png) {
  // The interface shows https images or data: URLs only; the local emulator speaks plain http.
  if (!services.settings.public_blob_endpoint.starts_with("https://")) {
    // The image travels inside the reply, where base64 makes it about a third larger.
    return "data:image/png;base64," + base64_encode(png);
  }
  // The window opens five minutes in the past, so that a store whose clock runs slightly behind
  // still accepts a link used at once.
  const auto now = services.now();
  const std::string token =
      container_sas(services.sas_key, kDesignContainer, "r", now - std::chrono::minutes(5),
                    now + services.settings.sas_lifetime);
  // Each segment is encoded by itself so that the slashes between them remain separators. For the
  // last segment slash is npos, and substr cuts the oversized length to the rest of the name.
  std::string path;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = blob_name.find('/', start);
    path += encode_uri_component(blob_name.substr(start, slash - start));
    if (slash == std::string::npos) break;
    path += '/';
    start = slash + 1;
  }
  return fmt::format("{}/{}/{}?{}", services.settings.public_blob_endpoint, kDesignContainer, path,
                     token);
}

}  // namespace

std::expected<DesignLink, std::string> parse_design_link(std::string_view text) {
  auto parsed = url::parse_url(text);
  if (!parsed || (parsed->scheme != "https" && parsed->scheme != "http")) {
    return std::unexpected("The address is not a design file link");
  }
  DesignLink link;
  const auto& path = parsed->path;
  // The key is the segment after the first "file" or "design": "/design/AbC123/Home" gives
  // "AbC123". The bound i + 1 < size guarantees such a segment exists; if none is found the key
  // stays empty and the pattern below refuses it.
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    if (path[i] == "file" || path[i] == "design") {
      link.file_key = path[i + 1];
      break;
    }
  }
  static const std::regex kKey(R"(^[A-Za-z0-9]{1,64}$)");
  if (!std::regex_match(link.file_key, kKey)) {
    return std::unexpected("The address is not a design file link");
  }
  if (parsed->query) {
    std::string_view query = *parsed->query;
    while (!query.empty()) {
      const std::size_t amp = query.find('&');
      const std::string_view pair = query.substr(0, amp);
      if (pair.starts_with("node-id=")) {
        // Links write the id as "12-34" while the tool's replies use "12:34". Decoding comes
        // first, so "12%3A34" gives the same id. If the parameter is repeated, the last one wins.
        std::string id = url::percent_decode(pair.substr(8));
        std::replace(id.begin(), id.end(), '-', ':');
        if (!is_node_id(id)) return std::unexpected("The link's node-id is not a frame id");
        link.node_id = std::move(id);
      }
      if (amp == std::string_view::npos) break;
      query.remove_prefix(amp + 1);
    }
  }
  // Without a node-id parameter node_id stays unset, and frames_of falls back to the file's first
  // page.
  return link;
}

// The same text goes into error and detail, so a client reading either member finds it; error_code
// is the one to branch on.
Reply extract_error(int status, std::string_view code, std::string_view text) {
  OrderedJson body;
  body["error"] = std::string(text);
  body["error_code"] = std::string(code);
  body["detail"] = std::string(text);
  return json_reply(status, body);
}

// Builds one path segment from a frame: "Home / Main" with id "12:34" becomes "Home _ Main_12-34".
// The id keeps frames of the same name apart.
std::string frame_stem(std::string_view frame_name, std::string_view node_id) {
  std::string name;
  // Works on bytes, so a UTF-8 letter outside ASCII normally becomes one underscore per byte.
  // Replacing slashes keeps the stem from adding folders to the blob name.
  for (const unsigned char c : frame_name) {
    if (name.size() >= kMaxStemName) break;
    name.push_back(std::isalnum(c) || c == ' ' || c == '-' || c == '_' || c == '.'
                       ? static_cast<char>(c)
                       : '_');
  }
  while (!name.empty() && (name.back() == ' ' || name.back() == '.')) name.pop_back();
  while (!name.empty() && (name.front() == ' ' || name.front() == '.')) name.erase(0, 1);
  // Reached for an empty name and for one made only of spaces and dots, since both ends have been
  // trimmed by now.
  if (name.empty()) name = "frame";
  std::string id(node_id);
  std::replace(id.begin(), id.end(), ':', '-');
  return name + "_" + id;
}

// The connection is taken by value, so renewed tokens can replace the old ones in this copy for
// the calls that follow. Frames are stored as the loop goes: an error on a later frame ends the
// import with an error reply, while those already stored stay.
Reply import_frames(const Services& services, const std::string& email, DesignConnection connection,
                    const DesignLink& link) {
  // With expires_at at 1000, the token is still used at 940 and renewed from 941 on.
  const std::int64_t now = unix_now(services);
  // A minute of margin, so the token does not run out between the calls below.
  if (connection.tokens.expires_at - 60 < now) {
    auto renewed = services.design.refresh(connection.tokens.refresh_token, now);
    if (!renewed) {
      // The tool no longer honours the connection: drop it so the next import asks to connect.
      (void)services.records.drop_connection(email);
      return tool_failure({401, ""}, connection);
    }
    connection.tokens = *renewed;
    // Saved before the new token is used, so the next import starts from the renewed tokens. If
    // saving fails, the import stops here.
    if (!services.records.save_connection(email, connection)) {
      return extract_error(503, "STORAGE_UNAVAILABLE",
                           "The storage service is not available; try again");
    }
  }

  // A token the tool rejects ends the connection: the next import asks to connect again.
  auto ended = [&](Reply reply) {
    // Looks at this service's own reply: tool_failure gives 401 only for a rejected token, so a
    // 404 or 429 leaves the connection in place.
    if (reply.status == 401) (void)services.records.drop_connection(email);
    return reply;
  };
  auto frames = frames_of(services, connection, link);
  if (!frames) return ended(frames.error());
  // All ids go into one render request; the loop below picks each frame's link out of the reply by
  // id.
  std::vector<std::string> ids;
  for (const auto& frame : *frames) ids.push_back(frame.value("id", ""));
  auto links = services.design.render_links(connection.tokens.access_token, link.file_key, ids);
  if (!links) return ended(tool_failure(links.error(), connection));

  OrderedJson listed = OrderedJson::array();
  OrderedJson images = OrderedJson::array();
  for (const auto& frame : *frames) {
    const std::string id = frame.value("id", "");
    // An id without a usable render has no string here, and the import stops.
    const Json& render = (*links)["images"][id];
    if (!render.is_string()) {
      return extract_error(502, "RENDER_FAILED", "The design tool could not render the frame");
    }
    auto png = services.design.download(render.get<std::string>());
    if (!png || !png->starts_with(kPngSignature)) {
      return extract_error(502, "RENDER_FAILED",
                           "The design tool's render of the frame is not a PNG");
    }
    const std::string stem = frame_stem(frame.value("name", ""), id);
    // user_image in the compare routes requires exactly this shape: the e-mail, a slash and a name
    // ending in .png.
    const std::string blob_name = email + "/" + stem + ".png";
    // The same box serves as the stored origin and as the width and height reported to the caller.
    const Json& box = frame["absoluteBoundingBox"];
    Json nodes = {{"file_key", link.file_key},
                  {"node_id", id},
                  {"name", frame.value("name", "")},
                  {"scale", 1},
                  {"origin", box},
                  {"document", frame}};
    // The node tree first: a frame the library shows always has its tree for the comparison.
    if (!services.blobs.put(services.records.container(), design_nodes_blob_name(blob_name),
                            nodes.dump(), "application/json") ||
        !services.blobs.put(kDesignContainer, blob_name, *png, "image/png")) {
      return extract_error(503, "STORAGE_UNAVAILABLE",
                           "The storage service is not available; try again");
    }
    OrderedJson entry;
    entry["name"] = frame.value("name", "");
    entry["blob_name"] = blob_name;
    entry["node_id"] = id;
    entry["width"] = box.value("width", 0.0);
    entry["height"] = box.value("height", 0.0);
    listed.push_back(std::move(entry));
    OrderedJson image;
    image["url"] = image_link(services, blob_name, *png);
    images.push_back(std::move(image));
  }
  // frames and images run in parallel: images[i] shows frames[i]. The count is taken before listed
  // is moved into the body, as a moved-from array no longer has a size to rely on.
  OrderedJson body;
  body["frame_count"] = listed.size();
  body["frames"] = std::move(listed);
  body["images"] = std::move(images);
  return json_reply(200, body);
}

}  // namespace corvanel::backend

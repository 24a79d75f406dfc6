// POST /corvanel-backend-v1/v1/compare_items: compares a design frame with a page capture from
// the caller's folders and stores the eight result files under "<e-mail>/<comparison id>/" in the
// results container. POST …/fix_prompt_element and …/fix_prompt_section: fix suggestions built
// from those stored files, found by e-mail and id alone, so they survive a renamed folder.
#include <fmt/format.h>

#include <random>

#include "compare/compare.h"
#include "compare/io/compare_io.h"
#include "server/json_limits.h"
#include "server/private_records.h"
#include "server/routes.h"

namespace corvanel::backend {
namespace {

namespace cio = corvanel::compare::io;

// Only echoed in the compare_items reply; the route paths in add_compare_routes spell out their
// own version, so changing this does not move them.
constexpr std::string_view kApiVersion = "v1";
// How many folder names store_results tries before it gives up with a 500.
constexpr int kNameAttempts = 5;

// The store's own message goes to the log only; the caller gets a fixed text.
Reply storage_failure(const BlobError& error) {
  std::fprintf(stderr, "backend: %s\n", error.message.c_str());
  // The interface offers "Retry Comparison" for a 500 whose detail mentions 503.
  return detail_reply(500, "The storage service is not available (503); try again");
}

// Ignores case, so "Home.PNG" passes. compare_items relies on this check when it replaces exactly
// the last four characters of a capture's name.
bool ends_with_png(std::string_view name) {
  // Without this test, size() - 4 would wrap around for a short name and substr would throw.
  if (name.size() < 4) return false;
  std::string tail(name.substr(name.size() - 4));
  // std::tolower is undefined for negative values, which a plain char can hold for non-ASCII
  // bytes, hence the cast to unsigned char.
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".png";
}

// A blob path from the query: "<container>/<user>/<…>.png", inside the caller's own folder.
struct BlobPath {
  std::string container;
  std::string name;
};

// Checks run from shape to ownership to type: a missing value or another container gives 422, a
// name outside the caller's folder 403, and a name without the PNG ending 422. No storage call is
// made here, so a path that passes may still name a missing blob.
std::expected<BlobPath, Reply> user_image(const Call& call, const char* key,
                                          std::string_view container, const std::string& email) {
  const std::string path = call.query(key);
  if (path.empty()) return std::unexpected(detail_reply(422, fmt::format("{} is required", key)));
  const auto slash = path.find('/');
  if (slash == std::string::npos || std::string_view(path).substr(0, slash) != container) {
    return std::unexpected(
        detail_reply(422, fmt::format("{} must name an image in {}", key, container)));
  }
  BlobPath out{std::string(container), path.substr(slash + 1)};
  // Only the caller's folder, and no segment that a store or a proxy could read as a step up.
  bool safe = out.name.rfind(email + "/", 0) == 0 && out.name.find('\\') == std::string::npos;
  for (std::size_t start = 0; safe && start <= out.name.size();) {
    const auto end = std::min(out.name.find('/', start), out.name.size());
    const std::string_view segment = std::string_view(out.name).substr(start, end - start);
    safe = !segment.empty() && segment != "." && segment != "..";
    start = end + 1;
  }
  // Control characters are refused anywhere in the name, not just in the segments' first
  // characters.
  for (const char c : out.name) {
    if (static_cast<unsigned char>(c) < 0x20) safe = false;
  }
  if (!safe) {
    return std::unexpected(detail_reply(403, fmt::format("{} is not in your folder", key)));
  }
  if (!ends_with_png(out.name)) {
    return std::unexpected(detail_reply(422, fmt::format("{} must name a PNG image", key)));
  }
  return out;
}

// Reads a blob; a missing one becomes a 422 with `missing`, an unreachable store a 500.
std::expected<std::string, Reply> read_input(const Services& services, std::string_view container,
                                             const std::string& name, const char* missing) {
  // No limit is passed, so kMaxBlobRead applies: 64 << 20, or 67108864 bytes.
  auto bytes = services.blobs.get(container, name);
  if (bytes) return std::move(*bytes);
  if (bytes.error().not_found()) return std::unexpected(detail_reply(422, missing));
  // Tested before the general failure because a file over the limit stays over it: a 500 from
  // storage_failure would invite a retry that cannot succeed.
  if (bytes.error().too_large()) {
    return std::unexpected(detail_reply(422, fmt::format("{} is too large to compare", name)));
  }
  return std::unexpected(storage_failure(bytes.error()));
}

// Stored JSON that users can write (their captures, their result folders) reaches the readers
// only when nested no deeper than they need.
std::optional<Reply> refuse_deep_file(const std::string& text, std::string_view file) {
  // An empty optional means the text may go on to the readers; callers return the reply otherwise.
  if (!is_nested_too_deeply(text)) return std::nullopt;
  return detail_reply(422, fmt::format("{} is nested too deeply to be read", file));
}

// Six base-36 digits give 36^6, about 2.2 billion, suffixes. Values 0 to 9 map to '0' to '9' and
// 10 to 35 to 'a' to 'z', so 35 gives 'a' + 25 = 'z'.
std::string random_suffix() {
  std::random_device device;
  std::uniform_int_distribution<int> digit(0, 35);
  std::string out;
  for (int i = 0; i < 6; ++i) {
    const int d = digit(device);
    out.push_back(static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10));
  }
  return out;
}

// UTC, whatever zone the server runs in, as 15 characters that sort by time. gmtime_r fills a
// local struct, where gmtime would share one between request threads.
std::string timestamp(const Services& services) {
  const std::time_t t = std::chrono::system_clock::to_time_t(services.now());
  std::tm parts{};
  gmtime_r(&t, &parts);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y%m%d-%H%M%S", &parts);
  return buffer;
}

// Writes every file under a new folder; a folder name already taken is never written into.
// On a failure after the first file the files written so far are removed again.
std::expected<std::string, Reply> store_results(const Services& services, const std::string& email,
                                                const std::string& base,
                                                const std::vector<cio::ResultFile>& files,
                                                const std::string& expected_png,
                                                const std::string& delivered_png) {
  // Each attempt builds a new id, with its own random suffix, and starts again with an empty list
  // of written files.
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string id = base + "-" + timestamp(services) + "-" + random_suffix();
    const std::string prefix = email + "/" + id + "/";
    // The node-tree-independent files go first, the images last: a reader that sees both images
    // sees a complete folder.
    std::vector<std::pair<std::string, std::pair<const std::string*, std::string_view>>> plan;
    // The plan holds pointers to the caller's texts and images, so large PNGs are not copied. They
    // stay valid because files and both image strings outlive the loop.
    for (const auto& f : files) plan.push_back({f.name, {&f.text, "application/json"}});
    plan.push_back({"expected.png", {&expected_png, "image/png"}});
    plan.push_back({"delivered.png", {&delivered_png, "image/png"}});
    std::vector<std::string> written;
    bool taken = false;
    for (const auto& [name, content] : plan) {
      // put_new fails on an existing blob, so the first successful write also claims the folder
      // name. A plain put could overwrite another comparison's files.
      auto put =
          services.blobs.put_new(kResultsContainer, prefix + name, *content.first, content.second);
      if (put) {
        written.push_back(prefix + name);
        continue;
      }
      // The removals' results are ignored, as the write error is what gets reported. When the
      // first write fails the list is empty and nothing is removed.
      for (const auto& done : written) (void)services.blobs.remove(kResultsContainer, done);
      // A 409 means "name taken" only on the first file. Once this attempt has written something
      // the folder is its own, so a later 409 is reported as a storage failure instead of trying
      // another name.
      if (put.error().status == 409 && written.empty()) {
        taken = true;
        break;
      }
      return std::unexpected(storage_failure(put.error()));
    }
    if (!taken) return id;
  }
  return std::unexpected(detail_reply(500, "No free name was found for the comparison"));
}

// Checks the caller and both paths before it reads anything, then loads four files: two images,
// the design's node tree and the capture's properties. Each helper returns either its value or a
// finished Reply, which is passed straight back. Nothing is stored until both sides have been read
// and compared, so a refused input leaves no result folder behind.
Reply compare_items(const Call& call) {
  const Services& services = call.services;
  const std::string email = call.query("appUser");
  if (email.empty()) return detail_reply(422, "appUser is required");
  // Must come before the paths are checked, because user_image treats this e-mail as the caller's
  // folder.
  if (auto refused = refuse_other_user(call, email)) return *refused;
  auto expected_path = user_image(call, "expected_blob_path", kDesignContainer, email);
  if (!expected_path) return expected_path.error();
  auto delivered_path = user_image(call, "delivered_blob_path", kCaptureContainer, email);
  if (!delivered_path) return delivered_path.error();

  auto expected_png =
      read_input(services, kDesignContainer, expected_path->name, "The design image was not found");
  if (!expected_png) return expected_png.error();
  auto delivered_png = read_input(services, kCaptureContainer, delivered_path->name,
                                  "The page capture was not found");
  if (!delivered_png) return delivered_png.error();
  // The tree lies in the records container under a name derived from the image's blob name.
  // import_frames derives it with the same function, so both must keep using it.
  auto tree = read_input(services, services.records.container(),
                         design_nodes_blob_name(expected_path->name),
                         "The design frame's layers were not found; import the frame again");
  if (!tree) return tree.error();
  std::string properties_name = delivered_path->name;
  properties_name.replace(properties_name.size() - 4, 4, ".json");
  auto properties =
      read_input(services, kCaptureContainer, properties_name,
                 "Page properties file not found for the selected capture; capture the page again");
  if (!properties) return properties.error();

  // Both depth checks have to stay ahead of read_design_tree and read_page_properties, which
  // receive these texts below.
  if (auto refused = refuse_deep_file(*tree, "The design frame's layers")) return *refused;
  if (auto refused = refuse_deep_file(*properties, "The page properties file")) return *refused;

  // The pixel sizes come from the images themselves and are handed to the readers along with the
  // matching tree or properties.
  const auto expected_size = cio::png_size(*expected_png);
  if (!expected_size) return detail_reply(422, "The design image: " + expected_size.error());
  const auto delivered_size = cio::png_size(*delivered_png);
  if (!delivered_size) return detail_reply(422, "The page capture: " + delivered_size.error());
  auto expected = cio::read_design_tree(*tree, expected_size->first, expected_size->second);
  if (!expected) return detail_reply(422, expected.error());
  auto delivered =
      cio::read_page_properties(*properties, delivered_size->first, delivered_size->second);
  if (!delivered) return detail_reply(422, delivered.error());

  const compare::Result result = compare::compare_sides(*expected, *delivered);
  const auto files = cio::result_files(*expected, *delivered, result);
  // The timestamp and suffix add 23 bytes to the base (1 + 15 + 1 + 6). fix_request later accepts
  // only ids that pass is_comparison_name, with its limit of 512 bytes, so the base must use
  // allowed characters and stay within 489 bytes.
  auto id = store_results(services, email, cio::comparison_id_base(call.query("comparison_name")),
                          files, *expected_png, *delivered_png);
  if (!id) return id.error();
  OrderedJson body;
  body["status"] = "success";
  body["comparison_id"] = *id;
  body["blob_prefix"] = email + "/" + *id + "/";
  body["api_version"] = kApiVersion;
  return json_reply(200, body);
}

// Body members that name an element arrive as a string, or as {} when the viewer has none.
std::string optional_id(const Json& body, const char* key) {
  const auto it = body.find(key);
  return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A fix request whose e-mail and comparison id have passed fix_request's checks. The body is kept
// because each handler still reads its own members from it.
struct FixRequest {
  Json body;
  std::string email;
  std::string comparison_id;
};

std::expected<FixRequest, Reply> fix_request(const Call& call) {
  FixRequest request;
  // Text that does not yield a JSON object is refused here, so the member lookups below can assume
  // one.
  request.body = parse_json(call.body());
  if (!request.body.is_object()) {
    return std::unexpected(detail_reply(422, "The request body must be a JSON object"));
  }
  request.email = optional_id(request.body, "appUser");
  if (request.email.empty()) return std::unexpected(detail_reply(422, "appUser is required"));
  if (auto refused = refuse_other_user(call, request.email)) return std::unexpected(*refused);
  request.comparison_id = optional_id(request.body, "comparison_id");
  // The id becomes a folder segment in stored_result. is_comparison_name admits neither slashes
  // nor a name made only of dots, so the id cannot lead out of the user's folder.
  if (!is_comparison_name(request.comparison_id)) {
    return std::unexpected(detail_reply(422, "comparison_id is not a comparison's name"));
  }
  return request;
}

std::expected<cio::StoredResult, Reply> stored_result(const Services& services,
                                                      const FixRequest& request) {
  const std::string prefix = request.email + "/" + request.comparison_id + "/";
  // A member stays empty when its file is missing, which only the two files under graphs/ may be.
  cio::StoredResult stored;
  // Pairs each file name with the member it fills. The names also decide which files are required:
  // the loop tests for the prefixes "expected" and "delivered", so renaming an items file here
  // would make it optional.
  const std::pair<const char*, std::string*> files[] = {
      {"expected_items.json", &stored.expected_items},
      {"delivered_items.json", &stored.delivered_items},
      {"graphs/cluster_formation.json", &stored.cluster_formation},
      {"graphs/property_comparisons.json", &stored.property_comparisons},
  };
  for (const auto& [name, target] : files) {
    auto text = services.blobs.get(kResultsContainer, prefix + name);
    if (text) {
      if (auto refused = refuse_deep_file(*text, name)) return std::unexpected(*refused);
      *target = std::move(*text);
      continue;
    }
    if (text.error().too_large()) {
      return std::unexpected(detail_reply(422, fmt::format("{} is too large to be read", name)));
    }
    if (!text.error().not_found()) return std::unexpected(storage_failure(text.error()));
    // The property file is optional in a result folder; the items are not.
    if (std::string_view(name).starts_with("expected") ||
        std::string_view(name).starts_with("delivered")) {
      return std::unexpected(detail_reply(404, "The comparison was not found"));
    }
  }
  return stored;
}

// An error from the prompt builders becomes a 404 carrying their text.
Reply prompt_reply(const std::expected<std::string, std::string>& prompt) {
  if (!prompt) return detail_reply(404, prompt.error());
  OrderedJson body;
  body["prompt_fix"] = *prompt;
  return json_reply(200, body);
}

Reply fix_prompt_element(const Call& call) {
  auto request = fix_request(call);
  if (!request) return request.error();
  const std::string expected_id = optional_id(request->body, "exp_item_id");
  const std::string delivered_id = optional_id(request->body, "del_item_id");
  // One id is enough, since an element may exist on one side only; the other is passed on as an
  // empty string.
  if (expected_id.empty() && delivered_id.empty()) {
    return detail_reply(422, "Name an element: exp_item_id or del_item_id is required");
  }
  auto stored = stored_result(call.services, *request);
  if (!stored) return stored.error();
  return prompt_reply(cio::element_prompt(*stored, expected_id, delivered_id));
}

Reply fix_prompt_section(const Call& call) {
  auto request = fix_request(call);
  if (!request) return request.error();
  const std::string cluster_id = optional_id(request->body, "cluster_id");
  if (cluster_id.empty()) return detail_reply(422, "cluster_id is required");
  auto stored = stored_result(call.services, *request);
  if (!stored) return stored.error();
  return prompt_reply(cio::section_prompt(*stored, cluster_id));
}

}  // namespace

// The handlers take their services from the Call, so the Services argument is left unnamed.
void add_compare_routes(Router& router, Services&) {
  router.post("/corvanel-backend-v1/v1/compare_items", Access::kBearer, compare_items);
  router.post("/corvanel-backend-v1/v1/fix_prompt_element", Access::kBearer, fix_prompt_element);
  router.post("/corvanel-backend-v1/v1/fix_prompt_section", Access::kBearer, fix_prompt_section);
}

}  // namespace corvanel::backend

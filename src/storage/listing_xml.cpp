// The List Blobs and List Containers answers, read with an XML parser: entity references decoded,
// empty and multi-line elements read as XML says, and a cut or damaged answer refused instead of
// half listed.
#include <fmt/format.h>
#include <pugixml.hpp>

#include "storage/storage.h"
#include "url/url.h"

namespace corvanel::storage {
namespace {

std::expected<pugi::xml_node, std::string> load(pugi::xml_document& document,
                                                std::string_view xml) {
  const pugi::xml_parse_result parsed =
      document.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_auto);
  if (!parsed) {
    return std::unexpected(
        fmt::format("invalid XML: {} at offset {}", parsed.description(), parsed.offset));
  }
  const pugi::xml_node root = document.child("EnumerationResults");
  if (!root) return std::unexpected(std::string("the answer is not a listing"));
  return root;
}

// The element's text, absent when the element is missing.
std::optional<std::string> value_of(pugi::xml_node parent, const char* name) {
  const pugi::xml_node node = parent.child(name);
  if (!node) return std::nullopt;
  return std::string(node.text().get());
}

std::optional<std::string> non_empty(std::optional<std::string> value) {
  if (value && value->empty()) return std::nullopt;
  return value;
}

// Names holding characters XML cannot carry come percent-encoded, marked Encoded="true".
std::optional<std::string> name_of(pugi::xml_node parent) {
  const pugi::xml_node node = parent.child("Name");
  if (!node) return std::nullopt;
  std::string name = node.text().get();
  if (node.attribute("Encoded").as_bool()) name = url::percent_decode(name);
  return name;
}

}  // namespace

std::expected<BlobPage, std::string> parse_blob_listing(std::string_view xml) {
  pugi::xml_document document;
  auto root = load(document, xml);
  if (!root) return std::unexpected(root.error());
  BlobPage page;
  for (const pugi::xml_node blob : root->child("Blobs").children("Blob")) {
    const pugi::xml_node properties = blob.child("Properties");
    page.blobs.push_back(BlobEntry{
        .name = name_of(blob),
        .content_length = value_of(properties, "Content-Length"),
        .content_type = non_empty(value_of(properties, "Content-Type")),
        .last_modified = value_of(properties, "Last-Modified"),
        .etag = value_of(properties, "Etag"),
    });
  }
  page.next_marker = root->child("NextMarker").text().get();
  return page;
}

std::expected<ContainerPage, std::string> parse_container_listing(std::string_view xml) {
  pugi::xml_document document;
  auto root = load(document, xml);
  if (!root) return std::unexpected(root.error());
  ContainerPage page;
  for (const pugi::xml_node container : root->child("Containers").children("Container")) {
    page.containers.push_back(ContainerEntry{
        .name = name_of(container),
        .last_modified = value_of(container.child("Properties"), "Last-Modified"),
    });
  }
  page.next_marker = root->child("NextMarker").text().get();
  return page;
}

}  // namespace corvanel::storage

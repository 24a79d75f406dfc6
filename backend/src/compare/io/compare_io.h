// Files around the comparison engine: the design tool's node tree and the capture's
// page-properties file read into sides, the result files written from a result, and fix
// suggestions built back from stored result files. Pure functions over text; any thread.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "compare/compare.h"

namespace corvanel::compare::io {

// A design frame's node tree: the design tool's reply for one node ({"nodes": {id: {"document":
// …}}}), a {"document": …} object, or the frame node itself. Boxes are mapped from the frame's
// coordinates to the image, whose width sets the render scale.
std::expected<Side, std::string> read_design_tree(std::string_view json_text, double image_width,
                                                  double image_height);

// A capture's page-properties file; element boxes are scaled from the window's width to the
// image's.
std::expected<Side, std::string> read_page_properties(std::string_view json_text,
                                                      double image_width, double image_height);

// Width and height from a PNG's header.
std::expected<std::pair<int, int>, std::string> png_size(std::string_view bytes);

// The six JSON result files, named as they are stored under the comparison's folder.
struct ResultFile {
  std::string name;  // e.g. "graphs/match_summary.json"
  std::string text;
};
std::vector<ResultFile> result_files(const Side& expected, const Side& delivered,
                                     const Result& result);

// The stored files a fix suggestion is built from (property_comparisons may be empty: it is
// optional in a result folder).
struct StoredResult {
  std::string expected_items;
  std::string delivered_items;
  std::string cluster_formation;
  std::string property_comparisons;
};

// Fails with a message for the caller's 404/422 when the ids name nothing in the result.
std::expected<std::string, std::string> element_prompt(const StoredResult& stored,
                                                       const std::string& expected_id,
                                                       const std::string& delivered_id);
std::expected<std::string, std::string> section_prompt(const StoredResult& stored,
                                                       const std::string& cluster_id);

}  // namespace corvanel::compare::io

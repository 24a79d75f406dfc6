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

// Result folder names. A comparison's folder name comes from the name the user typed, which may
// hold "&", "#" and the like; the folder name never does: it is a lower-case slug of letters,
// digits and "-" (at most 48 characters, "comparison" when nothing is left) to which the caller
// appends a unique suffix.
std::string comparison_id_base(std::string_view name);
// Whether a comparison id received in a request can name a folder: non-empty, at most 128
// characters, letters, digits, "-", "_" and "." only, and not "." or "..".
bool is_safe_comparison_id(std::string_view id);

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

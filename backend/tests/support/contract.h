// The shared contract (backend/contract) seen from C++ tests: runs its checker under Node on a
// reply or a downloaded result folder and returns the problems it prints.
#pragma once

#include <filesystem>
#include <string>

#include "base/base.h"

namespace corvanel::backend::test_support {

// "" when `value` satisfies backend/contract/schemas/<schema>.schema.json; else the problems.
std::string contract_problems(const std::string& schema, const Json& value);

// "" when the result folder (files laid out by their blob names) keeps the contract's invariants.
std::string result_folder_problems(const std::filesystem::path& folder);

}  // namespace corvanel::backend::test_support

// What the main view's web process and the application say to each other about byte answers.
// Shared by the page extension (loaded into the web process) and the bridge (application side);
// nothing else may be included here.
//
// A byte answer of megabytes costs most of its time being copied as text between the processes
// and parsed back in the page. Instead, the application writes the bytes into a sealed memory
// file and sends its descriptor to the page extension, which reads them straight into a
// Uint8Array and hands that to the bridge script under the answer's number. Only then does the
// script message get its reply, {"ok":true,"held":<number>}, and the bridge script turns the held
// array into the array of numbers the page expects. When the extension is missing or refuses,
// the answer goes the slower way, as base64 text.
#pragma once

namespace corvanel::framework::gtk::byte_channel {

// The application's message: parameters "(t)" (the answer's number), one descriptor (a sealed
// memory file holding exactly the bytes). The extension answers with a message of the same name
// once the bytes are held by the page, and with kRefused when they are not.
inline constexpr const char* kHoldBytes = "corvanel-hold-bytes";
inline constexpr const char* kRefused = "corvanel-hold-bytes-refused";
inline constexpr const char* kParametersType = "(t)";

// The bridge script's entry point for held bytes: __corvanelIpc.holdBytes(number, Uint8Array).
inline constexpr const char* kBridgeObject = "__corvanelIpc";
inline constexpr const char* kHoldMethod = "holdBytes";

}  // namespace corvanel::framework::gtk::byte_channel

// Sign-in with the identity tenant. For now this holds the memory of the last callback URL that
// the application shell relayed to the interface; the sign-in start empties it so that a
// callback equal to an earlier one is relayed again for a new sign-in.
//
// Threads: every function may be called from any thread. Each takes the slot's own lock for its
// own duration only, so none of them blocks on, or calls into, another subsystem.
#pragma once

#include <string_view>

namespace corvanel::oauth {

// True exactly when the slot holds a text equal to `url`, byte for byte.
bool is_callback_already_emitted(std::string_view url);

// The slot holds a copy of `url`; the previous content is dropped (one slot, not a history).
void mark_callback_as_emitted(std::string_view url);

// Empties the slot. Called at the start of every sign-in.
void clear_last_callback();

}  // namespace corvanel::oauth

#pragma once

namespace dorvex {

// True when a later copy has asked this one to come forward since the last
// call.
bool TakeInstanceMessage();

}  // namespace dorvex

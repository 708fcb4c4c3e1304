#pragma once
// Patches applied by another implementation: mGBA's patch loaders
// (Debian's libmgba), which apply IPS, UPS and BPS. What they make is the
// yardstick for the patches this project writes.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tc::test {

// Applies patch to source with libmgba. False with why when it does not
// take the patch or fails applying it. Its IPS loader always makes 16 MiB,
// the bytes past the patched file zeros; its BPS loader makes exactly the
// target's size.
bool MgbaApply(std::span<const uint8_t> patch, std::span<const uint8_t> source,
               std::vector<uint8_t>& out, std::string& why);

}  // namespace tc::test

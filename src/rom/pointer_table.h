#pragma once
// Pointer tables read out of a game file, turned into the text a user would
// type from a hex editor: four uppercase hex digits per pointer.
#include <cstdint>
#include <string>
#include <string_view>

#include "rom/game_file.h"

namespace tc {

constexpr uint32_t kMaxTableCount = 1000000;

// --count: decimal digits only, 1 to kMaxTableCount. False with error
// "--count: '<text>' is not a whole number from 1 to 1000000".
bool ParseTableCount(std::string_view text, uint32_t& count, std::string& error);

// count pointers of two bytes each at offset, in file order. False with
// error "--table-at: ..." when the table does not lie inside the file.
bool ReadPointerTable(const GameFile& file, uint32_t offset, uint32_t count, std::string& text,
                      std::string& error);

// Pointer k is the byte at hi + k followed by the byte at lo + k. False with
// error "--lo-table: ..." or "--hi-table: ..." when a half is not inside.
bool ReadSplitPointerTable(const GameFile& file, uint32_t lo, uint32_t hi, uint32_t count,
                           std::string& text, std::string& error);

}  // namespace tc

/*
 * Decoders that turn an option's text into a Decoded value, always keeping the text as given and,
 * on success, the value.
 */
#include "batch/batch_options.h"

#include "text/hex_value.h"
#include "text/shown_value.h"

namespace tc {

std::string NotAHexNumber(std::string_view text) {
    return Quoted(text) + " is not a hex number (" + kHexNumberRule + ")";
}

Decoded<HexNumber> DecodeHexNumber(std::string_view option, const std::string& text) {
    Decoded<HexNumber> d;
    d.text = text;
    std::string_view digits;
    HexNumber n;
    // Both the number and its digits must read; either failing gives the one message, with the
    // option's name first.
    if (ParseHexNumber(text, n.number) && HexNumberDigits(text, digits)) {
        n.digits = std::string(digits);
        d.value = n;
    } else {
        d.message = std::string(option) + ": " + NotAHexNumber(text);
    }
    return d;
}

Decoded<AddressMap> DecodeAddressMap(const std::string& text) {
    Decoded<AddressMap> d;
    d.text = text;
    AddressMap map;
    // The message is the one ParseAddressMap leaves, with no option name put before it.
    if (ParseAddressMap(text, map, d.message)) d.value = map;
    return d;
}

Decoded<EntryLayout> DecodeEntryLayout(const std::string& text) {
    Decoded<EntryLayout> d;
    d.text = text;
    EntryLayout layout;
    std::string why;
    if (ParseEntryLayout(text, layout, why)) d.value = layout;
    else d.message = "--entry: " + why;
    return d;
}

}  // namespace tc

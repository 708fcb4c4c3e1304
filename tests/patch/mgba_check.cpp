/*
 * Wraps the patch in a libmgba memory file, lets loadPatch fill a Patch with its format's
 * callbacks, sizes the output through outputSize, then applies it.
 */
#include "mgba_check.h"

#include <mgba-util/patch.h>
#include <mgba-util/vfs.h>

namespace tc::test {

bool MgbaApply(std::span<const uint8_t> patch, std::span<const uint8_t> source,
               std::vector<uint8_t>& out, std::string& why) {
    out.clear();
    VFile* vf = VFileFromConstMemory(patch.data(), patch.size());
    if (!vf) {
        why = "libmgba cannot open the patch";
        return false;
    }
    Patch p{};
    bool ok = loadPatch(vf, &p);
    if (!ok) {
        why = "libmgba does not take the patch";
    } else {
        // The loaded format decides the output size from the source's length.
        out.resize(p.outputSize(&p, source.size()));
        ok = p.applyPatch(&p, source.data(), source.size(), out.data(), out.size());
        if (!ok) {
            why = "libmgba fails applying the patch";
            out.clear();
        }
    }
    // Reached on every path after the open, whether loading or applying failed.
    vf->close(vf);
    return ok;
}

}  // namespace tc::test

/*
 * Opens the path as file number 1, reads its first field into the pointer text and closes it, with
 * a statement check after each step.
 */
#include "report/pointer_load.h"

#include "report/file_ops.h"
#include "runtime/runtime.h"

namespace tc {

void LoadPointerText(const std::string& path, std::string& pointerText) {
    OpenFile(path, FileMode::Input, 1);
    StatementCheck(67);
    ReadField(1, pointerText);
    StatementCheck(68);
    CloseFile(1);
    StatementCheck(69);
}

}  // namespace tc

#pragma once
// The code that reads a table: an instruction whose operand is the table's
// address, written as the console's CPU writes it. The references of many
// tables are found together, through one operand index over the file.
// What counts as reading is kept narrow, so that a reference found is
// strong evidence:
// - 6502 (and the 65816's same modes): the reads from abs,X and abs,Y
//   (LDA, LDX, LDY, ADC, SBC, CMP, AND, ORA, EOR); stores and
//   read-modify-write forms name RAM, (zp),Y names no address, JMP (abs)
//   names a variable. An address passed as two immediates, LDA/LDX/LDY #lo
//   and #hi side by side, in either order.
// - 65816: those reads of abs,X and abs,Y from code in the table's own
//   bank (the data bank is the code's in the usual PHK/PLB idiom), and of
//   long,X in any bank that mirrors the table's.
// - SPC700: MOV, ADC, SBC, CMP, AND, OR, EOR of A with !abs+X and !abs+Y.
// - SM83 and Z80: LD BC/DE/HL/IX/IY,nn; an address in a switchable bank
//   only from bank 0 or from that bank.
// - 68000: LEA abs.L,An, MOVEA.L #imm,An, MOVE.L #imm,Dn, MOVE.L #imm,-(SP),
//   PEA abs.L, MOVE.L abs.L,Dn, MOVEA.L abs.L,An, at even offsets.
// - ARM and Thumb: a word-aligned literal that an LDR rN,[pc,#imm] within
//   reach loads.
// A read of a later byte of the table's first entry (LDA tbl+1,Y for the
// high byte, LDA tbl+2,X for a long pointer's bank) counts as the table's
// when a read of the table's own address lies near it; a read of an
// address beside a read of a byte or two before it is that earlier
// table's, so tbl+1 is no table.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "rom/address_map.h"
#include "rom/scan/operand_index.h"

namespace tc {

enum class CodeCpu : uint8_t { Mos6502, W65816, Spc700, Sm83, M68000, Arm, Thumb };

// How a map puts tables where code sees them.
struct CodeSpace {
    std::optional<MapKind> kind;  // none: plain offsets
    uint32_t header = 0;          // bytes before what the map places
    std::vector<CodeCpu> cpus;    // whose code is looked for
};

// The space of a map: its console's CPU. Plain offsets are read as the
// 16-bit addresses of a 6502, an SPC700 or an SM83/Z80 (a sound CPU's
// image, a bank of its own).
CodeSpace SpaceOf(std::optional<MapKind> kind, uint32_t header = 0);

struct CodeTarget {
    // As the code names it: a 16-bit address (nes, gb, plain offsets: bits
    // above 16 are ignored), a SNES long address BBAAAA, a bus address (gba,
    // genesis).
    uint32_t address = 0;
    uint64_t offset = 0;      // where it lies in the file
    uint32_t entryBytes = 2;  // the first entry's bytes that count as the table's
};

struct CodeReference {
    uint64_t at = 0;      // file offset of the reading instruction
    uint32_t named = 0;   // the address its operand names
    uint32_t plus = 0;    // which byte of the first entry that is
    CodeCpu cpu = CodeCpu::Mos6502;
    std::string reader;   // "LDA abs,X", "LD HL,nn", "LEA abs.L,A0", "LDR r1,[pc,#0x1C]"
    std::optional<uint64_t> literal;  // ARM, Thumb: the word the LDR loads
    uint8_t width = 2;    // the operand's bytes (two immediates: 3, as one value)
    bool operator==(const CodeReference&) const = default;

    // "address 0xE51F read by `LDA abs,X` at file 0x5C1F"
    std::string Reason() const;
};

class CodeReferenceFinder {
public:
    CodeReferenceFinder();

    // Every target first, then one pass over the file (done as the
    // operand index takes it), whose bytes Find reads again: they outlive
    // the finder.
    void Ask(const CodeTarget& target, const CodeSpace& space);
    bool Build(std::span<const uint8_t> bytes, const OperandLimits& limits = {},
               const std::function<void(uint64_t, uint64_t)>& done = {});

    // The references to target, by place in the file (what was asked).
    std::vector<CodeReference> Find(const CodeTarget& target, const CodeSpace& space) const;
    // Whether a value the target's references would carry lies in the file
    // more often than the index kept: Find then gives a part of them, and
    // the value is too common to tell anything.
    bool Partial(const CodeTarget& target, const CodeSpace& space) const;
    // How many references to target a file of random bytes of this size
    // would hold by chance (an opcode that reads, the operand, in the bank
    // the code must lie in; before the check of an LDR's reach): a 16-bit
    // address is named by chance every few hundred kilobytes, a 32-bit one
    // hardly ever. A reference tells something where this is well below
    // one.
    // width, if given, counts only the reads of an operand of that many
    // bytes.
    double ExpectedByChance(const CodeTarget& target, const CodeSpace& space, uint64_t fileSize,
                            uint8_t width = 0) const;
    // How often the operands cpu's code would name the target with, of
    // width bytes, lie anywhere in the file, read or not (as the operand
    // lies, at every place it may): where the bytes spell them by chance
    // (a common pair of bytes in code: "INX; STA abs" is E8 8D; a row of
    // tiles repeated), their reads are that much likelier.
    uint64_t Occurrences(const CodeTarget& target, const CodeSpace& space, CodeCpu cpu,
                         uint8_t width) const;
    // The share of such places that read the operand as cpu's code does
    // (its reading opcodes of all); 0 where it is not weighed so.
    static double ReadShare(CodeCpu cpu, uint8_t width);

    const OperandIndex& Index() const { return index_; }

private:
    struct Probe;
    template <typename F>
    void Probes(const CodeTarget& target, const CodeSpace& space, F&& f) const;

    OperandIndex index_;
    OperandIndex::FormId abs16_, long24_, immediates_, literal_, m68k_;
    // The operands of abs16_, long24_ and m68k_ wherever they lie.
    OperandIndex::FormId any16_, any24_, any32_;
    std::span<const uint8_t> bytes_;
};

}  // namespace tc

#include "rom/scan/code_reference.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "text/numbers.h"

namespace tc {

namespace {

struct Opcode {
    uint8_t code;
    const char* name;
};

// Reads from abs,X and abs,Y, the same on the 6502 and the 65816.
constexpr Opcode kAbsIndexed[] = {
    {0xBD, "LDA abs,X"}, {0xB9, "LDA abs,Y"}, {0xBE, "LDX abs,Y"}, {0xBC, "LDY abs,X"},
    {0x7D, "ADC abs,X"}, {0x79, "ADC abs,Y"}, {0xFD, "SBC abs,X"}, {0xF9, "SBC abs,Y"},
    {0xDD, "CMP abs,X"}, {0xD9, "CMP abs,Y"}, {0x3D, "AND abs,X"}, {0x39, "AND abs,Y"},
    {0x1D, "ORA abs,X"}, {0x19, "ORA abs,Y"}, {0x5D, "EOR abs,X"}, {0x59, "EOR abs,Y"},
};
constexpr Opcode kLongIndexed[] = {
    {0xBF, "LDA long,X"}, {0x7F, "ADC long,X"}, {0xFF, "SBC long,X"}, {0xDF, "CMP long,X"},
    {0x3F, "AND long,X"}, {0x1F, "ORA long,X"}, {0x5F, "EOR long,X"},
};
constexpr Opcode kSpc700[] = {
    {0xF5, "MOV A,!abs+X"}, {0xF6, "MOV A,!abs+Y"}, {0x95, "ADC A,!abs+X"}, {0x96, "ADC A,!abs+Y"},
    {0xB5, "SBC A,!abs+X"}, {0xB6, "SBC A,!abs+Y"}, {0x75, "CMP A,!abs+X"}, {0x76, "CMP A,!abs+Y"},
    {0x35, "AND A,!abs+X"}, {0x36, "AND A,!abs+Y"}, {0x15, "OR A,!abs+X"},  {0x16, "OR A,!abs+Y"},
    {0x55, "EOR A,!abs+X"}, {0x56, "EOR A,!abs+Y"},
};
constexpr Opcode kSm83[] = {{0x01, "LD BC,nn"}, {0x11, "LD DE,nn"}, {0x21, "LD HL,nn"}};
// Two loads of an immediate, side by side: an address handed to a routine.
constexpr Opcode kImmediate[] = {{0xA9, "LDA"}, {0xA2, "LDX"}, {0xA0, "LDY"}};
// The low byte of each 68000 opcode word read, for the index, and how
// many such words there are: LEA, MOVEA.L #, MOVE.L #, MOVE.L abs.L and
// MOVEA.L abs.L for each of eight registers, PEA and MOVE.L #,-(SP).
constexpr uint8_t kM68kLow[] = {0xF9, 0x7C, 0x3C, 0x39, 0x79};
constexpr double kM68kWords = 5 * 8 + 2;

// A read of a later byte of the entry counts when a read of the address
// itself lies this near.
constexpr uint64_t kNear = 64;
// Thumb reaches 1020 bytes ahead (word-aligned PC), ARM 4095 either way.
constexpr uint64_t kThumbReach = 1020, kArmReach = 4095;

template <size_t N>
const char* NameOf(const Opcode (&table)[N], uint8_t code) {
    for (const Opcode& o : table)
        if (o.code == code) return o.name;
    return nullptr;
}

uint32_t Le16(std::span<const uint8_t> b, uint64_t at) { return b[at] | uint32_t{b[at + 1]} << 8; }
uint32_t Be16(std::span<const uint8_t> b, uint64_t at) { return uint32_t{b[at]} << 8 | b[at + 1]; }
uint32_t Le32(std::span<const uint8_t> b, uint64_t at) {
    return Le16(b, at) | Le16(b, at + 2) << 16;
}

// The bytes a banked map gives one bank, for the same-bank checks.
uint64_t BankBytes(MapKind kind) {
    switch (kind) {
        case MapKind::LoRom: return 0x8000;
        case MapKind::HiRom:
        case MapKind::ExHiRom: return 0x10000;
        case MapKind::GameBoy: return 0x4000;
        default: return 0;
    }
}

// The banks a SNES long address can name for the byte at offset (with the
// address's own 16 bits): the bank the file's stretch is, and its mirrors.
std::vector<uint32_t> LongBanks(MapKind kind, uint32_t header, uint64_t offset, uint32_t address) {
    std::vector<uint32_t> banks;
    if (offset < header) return banks;
    const uint64_t span = BankBytes(kind);
    const uint64_t index = (offset - header) / span;
    AddressMap map;
    map.kind = kind;
    for (uint32_t high : {0x00u, 0x40u, 0x80u, 0xC0u}) {
        for (uint32_t low : {static_cast<uint32_t>(index & 0x3F), static_cast<uint32_t>(index & 0x7F)}) {
            const uint32_t bank = (high | low) & 0xFF;
            if (std::find(banks.begin(), banks.end(), bank) != banks.end()) continue;
            const auto at = LocatePointer(map, header, bank, address & 0xFFFF);
            if (at && *at == offset) banks.push_back(bank);
        }
    }
    std::sort(banks.begin(), banks.end());
    return banks;
}

std::string Hex(uint64_t v) { return HexForPeople(v); }

}  // namespace

CodeSpace SpaceOf(std::optional<MapKind> kind, uint32_t header) {
    CodeSpace s;
    s.kind = kind;
    s.header = header;
    if (!kind) {
        s.cpus = {CodeCpu::Mos6502, CodeCpu::Spc700, CodeCpu::Sm83};
        return s;
    }
    switch (*kind) {
        case MapKind::Nes: s.cpus = {CodeCpu::Mos6502}; break;
        case MapKind::LoRom:
        case MapKind::HiRom:
        case MapKind::ExHiRom: s.cpus = {CodeCpu::W65816}; break;
        case MapKind::GameBoy: s.cpus = {CodeCpu::Sm83}; break;
        case MapKind::Gba: s.cpus = {CodeCpu::Arm, CodeCpu::Thumb}; break;
        case MapKind::Genesis: s.cpus = {CodeCpu::M68000}; break;
    }
    return s;
}

std::string CodeReference::Reason() const {
    std::string r = "address " + Hex(named);
    if (plus > 0) r += " (" + Hex(named - plus) + " + " + std::to_string(plus) + ")";
    r += " read by `" + reader + "`";
    if (cpu == CodeCpu::Thumb) r += " (Thumb)";
    r += " at file " + Hex(at);
    if (literal) r += ", from the word at file " + Hex(*literal);
    return r;
}

// One value to look for, and what a place of it means.
struct CodeReferenceFinder::Probe {
    OperandIndex::FormId form;
    uint32_t value;
    CodeCpu cpu;
    uint32_t named;  // the address the operand names
    int32_t plus;    // which byte of the entry; below 0, a byte before the target
    double opcode;   // the chance that random bytes before the operand read as the instruction
};

CodeReferenceFinder::CodeReferenceFinder() {
    OperandForm abs16;
    for (const Opcode& o : kAbsIndexed) abs16.Allow(o.code);
    for (const Opcode& o : kSpc700) abs16.Allow(o.code);
    for (const Opcode& o : kSm83) abs16.Allow(o.code);
    abs16_ = index_.AddForm(abs16);
    OperandForm long24;
    long24.bytes = 3;
    for (const Opcode& o : kLongIndexed) long24.Allow(o.code);
    long24_ = index_.AddForm(long24);
    // Two immediates: after the first opcode, its byte, the second opcode
    // and its byte, as one little-endian value.
    OperandForm immediates;
    immediates.bytes = 3;
    for (const Opcode& o : kImmediate) immediates.Allow(o.code);
    immediates_ = index_.AddForm(immediates);
    OperandForm literal;
    literal.bytes = 4;
    literal.align = 4;
    literal_ = index_.AddForm(literal);
    OperandForm m68k;
    m68k.bytes = 4;
    m68k.bigEndian = true;
    m68k.align = 2;
    for (uint8_t b : kM68kLow) m68k.Allow(b);
    m68k_ = index_.AddForm(m68k);
    any16_ = index_.AddForm(OperandForm{});
    OperandForm any24;
    any24.bytes = 3;
    any24_ = index_.AddForm(any24);
    OperandForm any32;
    any32.bytes = 4;
    any32.bigEndian = true;
    any32.align = 2;
    any32_ = index_.AddForm(any32);
}

template <typename F>
void CodeReferenceFinder::Probes(const CodeTarget& target, const CodeSpace& space, F&& f) const {
    const uint32_t a16 = target.address & 0xFFFF;
    // Later bytes of the first entry, as far as its pointer goes, and as
    // many before it: a read there beside a read of the target makes the
    // target a later byte of an entry before it.
    const int32_t bytes = static_cast<int32_t>(std::clamp<uint32_t>(target.entryBytes, 1, 4));
    auto withPlus = [&](OperandIndex::FormId form, CodeCpu cpu, uint32_t base, uint32_t most,
                        double opcode) {
        for (int32_t k = 1 - bytes; k < bytes; ++k) {
            const int64_t low = int64_t{base & 0xFFFF} + k;
            if (low < 0 || low > 0xFFFF) continue;
            const uint32_t named = static_cast<uint32_t>(int64_t{base} + k);
            f(Probe{form, named & most, cpu, named, k, opcode});
        }
    };
    const bool plain = !space.kind;
    for (CodeCpu cpu : space.cpus) {
        switch (cpu) {
            case CodeCpu::Mos6502: {
                if (plain && target.address > 0xFFFF) break;
                withPlus(abs16_, cpu, a16, 0xFFFF, std::size(kAbsIndexed) / 256.0);
                const uint32_t lo = a16 & 0xFF, hi = a16 >> 8;
                // The first load is the byte before; its register must
                // differ from the second's.
                for (const Opcode& second : kImmediate)
                    for (const auto& [v1, v2] : {std::pair{lo, hi}, std::pair{hi, lo}})
                        f(Probe{immediates_, v1 | uint32_t{second.code} << 8 | v2 << 16, cpu, a16, 0,
                                (std::size(kImmediate) - 1) / 256.0});
                break;
            }
            case CodeCpu::W65816: {
                if (!space.kind) break;
                withPlus(abs16_, cpu, a16, 0xFFFF, std::size(kAbsIndexed) / 256.0);
                for (uint32_t bank : LongBanks(*space.kind, space.header, target.offset, a16))
                    withPlus(long24_, cpu, bank << 16 | a16, 0xFFFFFF, std::size(kLongIndexed) / 256.0);
                break;
            }
            case CodeCpu::Spc700:
                if (plain && target.address > 0xFFFF) break;
                withPlus(abs16_, cpu, a16, 0xFFFF, std::size(kSpc700) / 256.0);
                break;
            case CodeCpu::Sm83:
                if (plain && target.address > 0xFFFF) break;
                f(Probe{abs16_, a16, cpu, a16, 0, std::size(kSm83) / 256.0});
                break;
            case CodeCpu::M68000: {
                const uint32_t bus = target.address & 0xFFFFFF;
                f(Probe{m68k_, bus, cpu, bus, 0, kM68kWords / 65536.0});
                break;
            }
            case CodeCpu::Arm:
            case CodeCpu::Thumb: {
                // Both are found from the one literal; the Thumb probe
                // stands for the pair.
                if (cpu == CodeCpu::Arm &&
                    std::find(space.cpus.begin(), space.cpus.end(), CodeCpu::Thumb) != space.cpus.end())
                    break;
                for (uint32_t region : {0x08u, 0x0Au, 0x0Cu}) {
                    const uint32_t bus = region << 24 | (target.address & 0x01FFFFFF);
                    f(Probe{literal_, bus, cpu, bus, 0, 1.0});
                }
                break;
            }
        }
    }
}

void CodeReferenceFinder::Ask(const CodeTarget& target, const CodeSpace& space) {
    // Every 16-bit address asked is asked for anywhere too: a later search
    // may take it for a target of its own.
    Probes(target, space, [&](const Probe& p) {
        index_.Ask(p.form, p.value);
        if (p.form == abs16_) index_.Ask(any16_, p.value);
        if (p.form == long24_) index_.Ask(any24_, p.value);
        if (p.form == m68k_) index_.Ask(any32_, p.value);
    });
}

double CodeReferenceFinder::ReadShare(CodeCpu cpu, uint8_t width) {
    switch (cpu) {
        case CodeCpu::Mos6502: return width == 2 ? std::size(kAbsIndexed) / 256.0 : 0;
        case CodeCpu::W65816:
            return width == 2 ? std::size(kAbsIndexed) / 256.0
                              : width == 3 ? std::size(kLongIndexed) / 256.0 : 0;
        case CodeCpu::Spc700: return width == 2 ? std::size(kSpc700) / 256.0 : 0;
        case CodeCpu::Sm83: return width == 2 ? std::size(kSm83) / 256.0 : 0;
        case CodeCpu::M68000: return width == 4 ? kM68kWords / 65536.0 : 0;
        default: return 0;
    }
}

uint64_t CodeReferenceFinder::Occurrences(const CodeTarget& target, const CodeSpace& space,
                                          CodeCpu cpu, uint8_t width) const {
    uint64_t n = 0;
    Probes(target, space, [&](const Probe& p) {
        if (p.plus != 0 || p.cpu != cpu) return;
        if (width == 2 && p.form == abs16_) n += index_.Seen(any16_, p.value);
        if (width == 3 && p.form == long24_) n += index_.Seen(any24_, p.value);
        if (width == 4 && p.form == m68k_) n += index_.Seen(any32_, p.value);
    });
    return n;
}

bool CodeReferenceFinder::Build(std::span<const uint8_t> bytes, const OperandLimits& limits,
                                const std::function<void(uint64_t, uint64_t)>& done) {
    bytes_ = bytes;
    return index_.Build(bytes, limits, done);
}

double CodeReferenceFinder::ExpectedByChance(const CodeTarget& target, const CodeSpace& space,
                                             uint64_t fileSize, uint8_t width) const {
    double expected = 0;
    Probes(target, space, [&](const Probe& p) {
        // A later byte of the entry counts only beside the first's.
        if (p.plus != 0) return;
        const OperandForm& f = index_.Form(p.form);
        if (width && f.bytes != width) return;
        // Where the code must lie: a 65816's abs,X in the table's bank, an
        // SM83's load of a switchable bank's address in bank 0 or that bank.
        double reach = static_cast<double>(fileSize);
        if (p.form == abs16_ && p.cpu == CodeCpu::W65816 && space.kind)
            reach = std::min(reach, static_cast<double>(BankBytes(*space.kind)));
        if (p.cpu == CodeCpu::Sm83 && space.kind == MapKind::GameBoy && p.named >= 0x4000)
            reach = std::min(reach, 2.0 * BankBytes(MapKind::GameBoy));
        expected += reach / f.align * p.opcode * std::exp2(-8.0 * f.bytes);
    });
    return expected;
}

bool CodeReferenceFinder::Partial(const CodeTarget& target, const CodeSpace& space) const {
    bool partial = false;
    Probes(target, space,
           [&](const Probe& p) { partial = partial || !index_.Complete(p.form, p.value); });
    return partial;
}

std::vector<CodeReference> CodeReferenceFinder::Find(const CodeTarget& target,
                                                     const CodeSpace& space) const {
    // References, with the byte of the entry each reads (below 0: before
    // the target).
    std::vector<std::pair<CodeReference, int32_t>> found;
    const std::span<const uint8_t> b = bytes_;
    const uint64_t bankBytes = space.kind ? BankBytes(*space.kind) : 0;
    auto bankOf = [&](uint64_t offset) {
        return offset < space.header ? UINT64_MAX : (offset - space.header) / bankBytes;
    };
    auto add = [&](uint64_t at, const Probe& p, std::string reader,
                   std::optional<uint64_t> literal = std::nullopt) {
        CodeReference r;
        r.at = at;
        r.named = p.named;
        r.plus = p.plus > 0 ? static_cast<uint32_t>(p.plus) : 0;
        r.cpu = p.cpu;
        r.reader = std::move(reader);
        r.literal = literal;
        r.width = index_.Form(p.form).bytes;
        found.push_back({std::move(r), p.plus});
    };
    bool thumbToo = false, armToo = false;
    for (CodeCpu c : space.cpus) {
        thumbToo = thumbToo || c == CodeCpu::Thumb;
        armToo = armToo || c == CodeCpu::Arm;
    }

    Probes(target, space, [&](const Probe& p) {
        for (const uint32_t at : index_.Where(p.form, p.value)) {
            if (p.form == abs16_) {
                const uint8_t op = b[at - 1];
                const char* name = nullptr;
                switch (p.cpu) {
                    case CodeCpu::Mos6502: name = NameOf(kAbsIndexed, op); break;
                    case CodeCpu::W65816:
                        // The data bank is the code's own.
                        if (bankBytes && bankOf(at - 1) == bankOf(target.offset))
                            name = NameOf(kAbsIndexed, op);
                        break;
                    case CodeCpu::Spc700: name = NameOf(kSpc700, op); break;
                    case CodeCpu::Sm83: {
                        name = NameOf(kSm83, op);
                        // A switchable bank is seen from bank 0 and itself.
                        if (name && space.kind == MapKind::GameBoy && p.named >= 0x4000 &&
                            bankOf(at - 1) != 0 && bankOf(at - 1) != bankOf(target.offset))
                            name = nullptr;
                        if (name && op == 0x21 && at >= 2 && (b[at - 2] == 0xDD || b[at - 2] == 0xFD)) {
                            add(at - 2, p, b[at - 2] == 0xDD ? "LD IX,nn" : "LD IY,nn");
                            name = nullptr;
                        }
                        break;
                    }
                    default: break;
                }
                if (name) add(at - 1, p, name);
            } else if (p.form == long24_) {
                if (const char* name = NameOf(kLongIndexed, b[at - 1])) add(at - 1, p, name);
            } else if (p.form == immediates_) {
                const uint8_t first = b[at - 1], second = b[at + 1];
                const bool loFirst = b[at] == (p.named & 0xFF);
                if (first == second) continue;
                add(at - 1, p,
                    std::string(NameOf(kImmediate, first)) + (loFirst ? " #lo, " : " #hi, ") +
                        NameOf(kImmediate, second) + (loFirst ? " #hi" : " #lo"));
            } else if (p.form == m68k_) {
                const uint64_t op = at - 2;
                const uint32_t w = Be16(b, op);
                const std::string reg = std::to_string(w >> 9 & 7);
                std::string name;
                if ((w & 0xF1FF) == 0x41F9) name = "LEA abs.L,A" + reg;
                else if ((w & 0xF1FF) == 0x207C) name = "MOVEA.L #imm,A" + reg;
                else if ((w & 0xF1FF) == 0x203C) name = "MOVE.L #imm,D" + reg;
                else if (w == 0x2F3C) name = "MOVE.L #imm,-(SP)";
                else if (w == 0x4879) name = "PEA abs.L";
                else if ((w & 0xF1FF) == 0x2039) name = "MOVE.L abs.L,D" + reg;
                else if ((w & 0xF1FF) == 0x2079) name = "MOVEA.L abs.L,A" + reg;
                if (!name.empty()) add(op, p, name);
            } else if (p.form == literal_) {
                // The LDRs within reach that load this word.
                const uint64_t word = at;
                if (thumbToo) {
                    for (uint64_t imm = 0; imm * 4 <= kThumbReach && imm * 4 + 4 <= word; ++imm) {
                        // PC is the instruction's place plus 4, word-aligned.
                        for (uint64_t back : {uint64_t{4}, uint64_t{2}}) {
                            if (imm * 4 + back > word) continue;
                            const uint64_t q = word - imm * 4 - back;
                            const uint32_t h = Le16(b, q);
                            if ((h & 0xF800) == 0x4800 && (h & 0xFF) == imm &&
                                ((q + 4) & ~uint64_t{3}) + imm * 4 == word) {
                                Probe t = p;
                                t.cpu = CodeCpu::Thumb;
                                add(q, t, "LDR r" + std::to_string(h >> 8 & 7) + ",[pc,#" +
                                              Hex(imm * 4) + "]",
                                    word);
                            }
                        }
                    }
                }
                if (armToo) {
                    // PC is the instruction's place plus 8; both are words.
                    const int64_t reach = static_cast<int64_t>(kArmReach & ~uint64_t{3});
                    for (int64_t d = -reach; d <= reach; d += 4) {
                        const int64_t q = static_cast<int64_t>(word) - 8 - d;
                        if (q < 0 || static_cast<uint64_t>(q) + 4 > b.size()) continue;
                        const uint32_t w = Le32(b, static_cast<uint64_t>(q));
                        const bool up = w >> 23 & 1;
                        const int64_t imm = w & 0xFFF;
                        if ((w & 0x0F7F0000) != 0x051F0000 || w >> 28 == 0xF || (up ? imm : -imm) != d)
                            continue;
                        Probe t = p;
                        t.cpu = CodeCpu::Arm;
                        add(static_cast<uint64_t>(q), t,
                            "LDR r" + std::to_string(w >> 12 & 0xF) + ",[pc,#" + (up ? "" : "-") +
                                Hex(static_cast<uint64_t>(imm)) + "]",
                            word);
                    }
                }
            }
        }
    });

    // A read of the target beside a read of a byte before it is that
    // entry's; a read of a later byte counts beside a read of the target.
    std::sort(found.begin(), found.end(), [](const auto& x, const auto& y) {
        return x.first.at != y.first.at ? x.first.at < y.first.at : x.second < y.second;
    });
    auto near = [&](const CodeReference& r, auto&& which) {
        auto it = std::lower_bound(found.begin(), found.end(), r.at > kNear ? r.at - kNear : 0,
                                   [](const auto& x, uint64_t at) { return x.first.at < at; });
        for (; it != found.end() && it->first.at <= r.at + kNear; ++it)
            if (it->first.cpu == r.cpu && which(it->second)) return true;
        return false;
    };
    std::vector<CodeReference> kept;
    for (const auto& [r, plus] : found) {
        if (plus < 0) continue;
        if (plus == 0 && near(r, [](int32_t k) { return k < 0; })) continue;
        if (plus > 0 && !near(r, [](int32_t k) { return k == 0; })) continue;
        kept.push_back(r);
    }
    kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
    return kept;
}

}  // namespace tc

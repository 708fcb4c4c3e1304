/*
 * Tests the table scan from outside: FittingMaps must recognise console headers by their
 * checksums, and ScanTables must rank planted song tables first across layouts, maps, file sizes,
 * relative offsets and song headers. Plant describes one table and PlantIn writes it into random
 * bytes, returning the song offsets it used; ReadBack and EndOf check candidates against the table
 * reader and the maps. The remaining tests cover a built NES game, request options, thread count,
 * files with no tables and the progress counters.
 */
#include "rom/scan/table_scan.h"

#include <algorithm>
#include <functional>

#include "rom/console_kind.h"
#include "rom/table_reader.h"
#include "rom_test_support.h"
#include "scan_fixtures.h"
#include "text/numbers.h"

namespace tc {
namespace {

using test::Noise;

// Parses a --map text; a bad text fails the calling test but still returns m.
AddressMap Map(const std::string& text) {
    AddressMap m;
    std::string error;
    EXPECT_TRUE(ParseAddressMap(text, m, error)) << error;
    return m;
}

EntryLayout Layout(const std::string& text) {
    EntryLayout l;
    std::string why;
    EXPECT_TRUE(ParseEntryLayout(text, l, why)) << why;
    return l;
}

// A one-line summary for failure messages, also compared word for word in
// LayoutsMapsAndLengthsAsAsked: the offset is decimal, so 0x1A345 prints as 107333, followed by
// the map text or plain.
std::string Text(const TableCandidate& c) {
    return std::string(c.split ? "lo/hi" : c.layout.text) + " at " + std::to_string(c.offset) +
           " x" + std::to_string(c.count) + (c.map ? " " + AddressMapText(*c.map) : " plain");
}

// --- Which consoles a file fits -------------------------------------------

std::string WithSnesHeader(std::string bytes, uint64_t at, uint16_t checksum) {
    // Writes the checksum and its complement little-endian into bytes 0x1C to 0x1F of the header
    // at at; the two always XOR to 0xFFFF, e.g. 0x1234 and 0xEDCB.
    const uint16_t complement = static_cast<uint16_t>(~checksum);
    bytes[at + 0x1C] = static_cast<char>(complement & 0xFF);
    bytes[at + 0x1D] = static_cast<char>(complement >> 8);
    bytes[at + 0x1E] = static_cast<char>(checksum & 0xFF);
    bytes[at + 0x1F] = static_cast<char>(checksum >> 8);
    return bytes;
}

std::string WithGameBoyHeader(std::string bytes, int wrong) {
    // The check byte at 0x14D: starting from 0, subtract each byte from 0x134 to 0x14C plus one;
    // wrong shifts the result so the check fails.
    uint32_t sum = 0;
    for (size_t at = 0x134; at <= 0x14C; ++at) sum = sum - static_cast<uint8_t>(bytes[at]) - 1;
    bytes[0x14D] = static_cast<char>(sum + wrong);
    return bytes;
}

std::string WithGbaHeader(std::string bytes, int wrong) {
    // 0xB2 is set before summing because it lies inside the summed range 0xA0 to 0xBC; the
    // complement at 0xBD is the negated sum less 0x19.
    bytes[0xB2] = static_cast<char>(0x96);
    uint32_t sum = 0;
    for (size_t at = 0xA0; at <= 0xBC; ++at) sum -= static_cast<uint8_t>(bytes[at]);
    bytes[0xBD] = static_cast<char>(sum - 0x19 + wrong);
    return bytes;
}

// Each case expects a map kind and the header size in front of the game; iNES fits nes with 16.
// The copier file is 512 zero bytes then noise, so a LoROM header at 0x81C0 fits with 512 while
// one left at 0x7FC0 does not. One flipped complement bit or an off-by-one checksum makes nothing
// fit, and the ExHiROM case uses a 0x410000-byte file for its header at 0x40FFC0.
TEST(ConsoleKind, HeadersSayWhichMapsFit) {
    // Noise made so that no header check holds by chance.
    const std::string noise = Noise(0x80000, 0x1234);
    ASSERT_TRUE(FittingMaps(GameFile::FromBytes(noise)).empty());
    const std::string copier = std::string(512, '\0') + noise;
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<MapFit> fits;
    } cases[] = {
        {"iNES", "NES\x1A" + noise.substr(4), {{MapKind::Nes, 16}}},
        {"NES without 1A", "NES " + noise.substr(4), {}},
        {"Game Boy", WithGameBoyHeader(noise, 0), {{MapKind::GameBoy, 0}}},
        {"Game Boy, checksum one off", WithGameBoyHeader(noise, 1), {}},
        {"GBA", WithGbaHeader(noise, 0), {{MapKind::Gba, 0}}},
        {"GBA, complement one off", WithGbaHeader(noise, 1), {}},
        {"LoROM", WithSnesHeader(noise, 0x7FC0, 0x1234), {{MapKind::LoRom, 0}}},
        {"HiROM", WithSnesHeader(noise, 0xFFC0, 0xBEEF), {{MapKind::HiRom, 0}}},
        {"ExHiROM", WithSnesHeader(Noise(0x410000, 0x1234), 0x40FFC0, 0),
         {{MapKind::ExHiRom, 0}}},
        {"LoROM after a copier header", WithSnesHeader(copier, 0x81C0, 0x55AA),
         {{MapKind::LoRom, 512}}},
        {"LoROM header where a copier header pushes it away", WithSnesHeader(copier, 0x7FC0, 1), {}},
        {"SNES complement that does not add up", [&] {
             std::string b = WithSnesHeader(noise, 0x7FC0, 0x1234);
             b[0x7FDC] ^= 1;
             return b;
         }(), {}},
        {"Genesis", noise.substr(0, 0x100) + "SEGA" + noise.substr(0x104), {{MapKind::Genesis, 0}}},
        {"Genesis, lower case", noise.substr(0, 0x100) + "Sega" + noise.substr(0x104), {}},
        {"too short for any header", "NES", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FittingMaps(GameFile::FromBytes(c.bytes)), c.fits) << c.name;
}

// --- One table planted in random bytes -----------------------------------

// A table of twelve songs planted at offset: FF bytes in the entry before
// it, so that nothing before belongs to it, then either the terminator
// 0000 or an entry that lands nowhere after it.
struct Plant {
    // pointer and bank turn a song's file offset into the stored entry values; the first plant,
    // for example, stores 0xB000 for file 0x1B000.
    const char* name;
    const char* layout;  // "lo/hi": a split table
    const char* map;     // the scan's --map; "" for none
    std::function<std::string()> file;
    uint64_t table;
    uint64_t songs;      // the first song's file offset
    // The entry's pointer and bank for a song at a file offset.
    std::function<uint32_t(uint64_t)> pointer;
    std::function<uint32_t(uint64_t)> bank;
    bool terminated;
};

std::string Random(size_t size, uint32_t seed) { return Noise(size, seed); }

// Writes pointerBytes bytes at pointerAt, most significant first when big-endian, and the bank
// byte when the layout has one; skip bytes keep the noise under them.
void PutEntry(std::string& bytes, uint64_t at, const EntryLayout& l, uint32_t pointer, uint32_t bank) {
    for (uint32_t i = 0; i < l.pointerBytes; ++i) {
        const uint32_t shift = 8 * (l.bigEndian ? l.pointerBytes - 1 - i : i);
        bytes[at + l.pointerAt + i] = static_cast<char>(pointer >> shift & 0xFF);
    }
    if (l.bankAt) bytes[at + *l.bankAt] = static_cast<char>(bank);
}

// Every plant has twelve songs, the value the header test writes as its count byte.
constexpr uint32_t kSongs = 12;

struct Planted {
    std::string bytes;
    std::vector<uint64_t> starts;
};

// Song offsets come from SongStarts with seed 77, rising 0x90 to 0x3F0 apart from p.songs.
Planted PlantIn(const Plant& p) {
    Planted out;
    out.bytes = p.file();
    const std::vector<uint32_t> starts = test::SongStarts(static_cast<uint32_t>(p.songs), kSongs, 77);
    out.starts.assign(starts.begin(), starts.end());
    // Split table: low bytes at table, high bytes right after at table + 12, and 0xFF just before
    // the low bytes.
    if (std::string(p.layout) == "lo/hi") {
        out.bytes[p.table - 1] = static_cast<char>(0xFF);
        for (uint32_t k = 0; k < kSongs; ++k) {
            const uint32_t pointer = p.pointer(starts[k]);
            out.bytes[p.table + k] = static_cast<char>(pointer & 0xFF);
            out.bytes[p.table + kSongs + k] = static_cast<char>(pointer >> 8);
        }
        // Beyond the high bytes, a byte no page of the window has.
        out.bytes[p.table + 2 * kSongs] = 0;
        return out;
    }
    const EntryLayout l = Layout(p.layout);
    // The whole entry slot before the table is filled with 0xFF.
    for (uint32_t i = 0; i < l.size; ++i) out.bytes[p.table - l.size + i] = static_cast<char>(0xFF);
    for (uint32_t k = 0; k < kSongs; ++k)
        PutEntry(out.bytes, p.table + k * l.size, l, p.pointer(starts[k]), p.bank(starts[k]));
    const uint64_t after = p.table + kSongs * l.size;
    if (p.terminated) {
        PutEntry(out.bytes, after, l, 0, 0);
    } else {
        // A pointer far below every window (1 is no terminator).
        PutEntry(out.bytes, after, l, 1, 0);
        if (l.bankAt) out.bytes[after + *l.bankAt] = static_cast<char>(0xFE);
    }
    return out;
}

// For the first plant, LoROM bank 3 covers file 0x18000 to 0x1FFFF at 0x8000, so a song at 0x1B000
// is stored as 0x8000 + 0x1B000 - 0x18000 = 0xB000. terminated alternates between plants so both
// endings are covered. The last plant gives no map and relies on the SNES header written at
// 0x7FC0.
std::vector<Plant> Plants() {
    auto none = [](uint64_t) { return 0u; };
    auto snes = [](std::string bytes, uint64_t at) { return WithSnesHeader(std::move(bytes), at, 0x4321); };
    return {
        {"p16le under lorom", "p16le", "lorom", [] { return Random(0x40000, 1); }, 0x1A345, 0x1B000,
         [](uint64_t s) { return uint32_t(0x8000 + s - 0x18000); }, none, true},
        {"p16be under hirom", "p16be", "hirom", [] { return Random(0x40000, 2); }, 0x2A001, 0x21000,
         [](uint64_t s) { return uint32_t(s - 0x20000); }, none, false},
        {"b8,p16le under lorom", "b8,p16le", "lorom", [] { return Random(0x40000, 3); }, 0x08111,
         0x29000, [](uint64_t s) { return uint32_t(0x8000 + (s & 0x7FFF)); },
         [](uint64_t s) { return uint32_t(s >> 15); }, true},
        {"p16le,b8 under gb", "p16le,b8", "gb", [] { return Random(0x40000, 4); }, 0x2F00, 0x1C400,
         [](uint64_t s) { return uint32_t(0x4000 + (s & 0x3FFF)); },
         [](uint64_t s) { return uint32_t(s >> 14); }, false},
        {"lo/hi under nes", "lo/hi", "nes", [] { return "NES\x1A" + Random(0x20010, 5).substr(4); },
         0x10 + 0xC123, 0x10 + 0xD000, [](uint64_t s) { return uint32_t(0x8000 + s - 0x10 - 0xC000); },
         none, false},
        {"p24le under exhirom", "p24le", "exhirom", [] { return Random(0x40000, 6); }, 0x3A000,
         0x12345, [](uint64_t s) { return uint32_t(0xC00000 + s); }, none, true},
        {"p32le under gba", "p32le", "gba", [] { return Random(0x40000, 7); }, 0x1F004, 0x30000,
         [](uint64_t s) { return uint32_t(0x08000000 + s); }, none, true},
        {"p32be under genesis", "p32be", "genesis", [] { return Random(0x40000, 8); }, 0x2C002, 0x8000,
         [](uint64_t s) { return uint32_t(s); }, none, false},
        {"p16le in a file of no kind", "p16le", "", [] { return Random(0xC000, 9); }, 0x9001, 0x2000,
         [](uint64_t s) { return uint32_t(s); }, none, true},
        {"lo/hi in a file of no kind", "lo/hi", "", [] { return Random(0xC000, 10); }, 0x7777, 0x3000,
         [](uint64_t s) { return uint32_t(s); }, none, false},
        {"p16be in a LoROM file by its header", "p16be", "",
         [=] { return snes(Random(0x40000, 11), 0x7FC0); }, 0x30FFE, 0x31000,
         [](uint64_t s) { return uint32_t(0x8000 + s - 0x30000); }, none, true},
    };
}

// Each planted table must come first: the same offset, twelve entries, the same shape and layout,
// the exact song offsets, until 0 when terminated and none otherwise, and a score more than 10
// above the runner-up.
TEST(TableScan, APlantedTableOfEachLayoutComesFirst) {
    for (const Plant& p : Plants()) {
        SCOPED_TRACE(p.name);
        const Planted planted = PlantIn(p);
        const GameFile file = GameFile::FromBytes(planted.bytes);
        ScanRequest request;
        // An empty map text leaves request.map unset, so the scan picks maps from the file.
        if (*p.map) request.map = Map(p.map);
        const ScanResult r = ScanTables(file, request);
        ASSERT_FALSE(r.candidates.empty());
        const TableCandidate& c = r.candidates[0];
        EXPECT_EQ(c.offset, p.table) << Text(c);
        EXPECT_EQ(c.count, kSongs) << Text(c);
        EXPECT_EQ(c.split, std::string(p.layout) == "lo/hi") << Text(c);
        if (c.split) {
            EXPECT_EQ(c.hiOffset, p.table + kSongs);
        } else {
            EXPECT_EQ(c.layout.text, p.layout);
        }
        EXPECT_EQ(c.starts, planted.starts) << Text(c);
        if (p.terminated) EXPECT_EQ(c.until, 0u) << Text(c);
        else EXPECT_FALSE(c.until) << Text(c);
        // A split table is one reading among every pair of places its
        // halves could lie at: the search takes more off its evidence.
        EXPECT_GE(c.score, c.split ? 60 : 80) << Text(c);
        if (r.candidates.size() > 1) {
            EXPECT_GT(c.score, r.candidates[1].score + 10) << Text(r.candidates[1]);
        }
    }
}

// Random bytes of no kind, where every map is tried and, in small files,
// nearly every 16-bit word lands inside: a planted table of each layout
// the scan tries by default comes first by its targets alone, with no code
// that reads it, in 32 KB, 64 KB and 4 MB.
TEST(TableScan, APlantedTableComesFirstInRandomBytesOfEverySize) {
    // Each layout gets its own noise seed from 101 up, and even seeds plant a terminator, so
    // terminated and open tables alternate. The table sits 0xDCB bytes before the end and songs
    // start at 0x4400; in a 32 KB file that puts the table at 0x7235, past the last song's start.
    auto none = [](uint64_t) { return 0u; };
    auto lorom = [](uint64_t s) { return uint32_t(0x8000 + (s & 0x7FFF)); };
    // LoROM banks counted from 0x80: a song at 0x4400 gets bank 0x80 and pointer 0xC400.
    auto loromBank = [](uint64_t s) { return uint32_t(0x80 + (s >> 15)); };
    const struct {
        const char* layout;
        std::function<uint32_t(uint64_t)> pointer, bank;
    } layouts[] = {
        {"p16le", [](uint64_t s) { return uint32_t(s); }, none},
        {"p16be", [](uint64_t s) { return uint32_t(s); }, none},
        {"lo/hi", [](uint64_t s) { return uint32_t(s); }, none},
        {"b8,p16le", lorom, loromBank},
        {"p16le,b8", [](uint64_t s) { return uint32_t(0x4000 + (s & 0x3FFF)); },
         [](uint64_t s) { return uint32_t(s >> 14); }},
        {"p24le", [=](uint64_t s) { return loromBank(s) << 16 | lorom(s); }, none},
        {"p32le", [](uint64_t s) { return uint32_t(0x08000000 + s); }, none},
        {"p32be", [](uint64_t s) { return uint32_t(s); }, none},
    };
    uint32_t seed = 100;
    for (const size_t size : {size_t{0x8000}, size_t{0x10000}, size_t{0x400000}}) {
        for (const auto& l : layouts) {
            SCOPED_TRACE(std::string(l.layout) + " in " + std::to_string(size) + " bytes");
            // seed is incremented inside the capture, so the lambda and the terminated flag read
            // the same new value.
            const Plant p{l.layout, l.layout, "", [size, s = ++seed] { return Random(size, s); },
                          size - 0xDCB, 0x4400, l.pointer, l.bank, seed % 2 == 0};
            const Planted planted = PlantIn(p);
            const ScanResult r = ScanTables(GameFile::FromBytes(planted.bytes), ScanRequest{});
            ASSERT_FALSE(r.candidates.empty());
            const TableCandidate& c = r.candidates[0];
            EXPECT_EQ(c.offset, p.table) << Text(c);
            EXPECT_EQ(c.count, kSongs) << Text(c);
            EXPECT_EQ(c.split, std::string(l.layout) == "lo/hi") << Text(c);
            if (!c.split) {
                EXPECT_EQ(c.layout.text, l.layout) << Text(c);
            }
            // The songs as planted, or as another map reads the same bytes
            // (a file of no kind does not say which): the same steps
            // between them.
            ASSERT_EQ(c.starts.size(), planted.starts.size()) << Text(c);
            // Gaps from the first song are compared, since another map can shift every target by
            // the same amount.
            for (size_t k = 1; k < c.starts.size(); ++k)
                EXPECT_EQ(c.starts[k] - c.starts[0], planted.starts[k] - planted.starts[0])
                    << Text(c) << " entry " << k;
        }
    }
}

// Tables counted from elsewhere: offsets from a sound bank, a sound CPU's
// addresses (--base and --strip), banks counted from the sound data's bank
// (--bank-add). Each is found where it lies and read as planted.
TEST(TableScan, TablesOfOffsetsFromElsewhere) {
    // base and strip turn an entry into a file offset: the second case stores its first song,
    // 0x31000, as 0x31000 - 0x30000 + 0x800 = 0x1800, and the scan must undo that with base
    // 0x30000 and strip 0x800. With bankAdd 4, LoROM bank 5 of a song at 0x2A000 is stored as 1.
    auto none = [](uint64_t) { return 0u; };
    const struct Case {
        Plant plant;
        std::optional<uint32_t> base, strip, bankAdd;
    } cases[] = {
        {{"offsets from a sound bank at 20000", "p16le", "", [] { return Random(0x40000, 41); },
          0x21234, 0x24400, [](uint64_t s) { return uint32_t(s - 0x20000); }, none, true},
         0x20000, 0, {}},
        {{"sound CPU addresses from 0800 of a bank at 30000", "p16be", "",
          [] { return Random(0x40000, 42); }, 0x30321, 0x31000,
          [](uint64_t s) { return uint32_t(s - 0x30000 + 0x800); }, none, false},
         0x30000, 0x800, {}},
        {{"banks counted from the sound data's bank 4", "b8,p16le", "lorom",
          [] { return Random(0x40000, 43); }, 0x8123, 0x2A000,
          [](uint64_t s) { return uint32_t(0x8000 + (s & 0x7FFF)); },
          [](uint64_t s) { return uint32_t(s >> 15) - 4; }, true},
         {}, {}, 4},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.plant.name);
        const Planted planted = PlantIn(k.plant);
        ScanRequest request;
        if (*k.plant.map) request.map = Map(k.plant.map);
        request.base = k.base;
        request.strip = k.strip;
        request.bankAdd = k.bankAdd;
        const ScanResult r = ScanTables(GameFile::FromBytes(planted.bytes), request);
        ASSERT_FALSE(r.candidates.empty());
        const TableCandidate& c = r.candidates[0];
        EXPECT_EQ(c.offset, k.plant.table) << Text(c);
        EXPECT_EQ(c.layout.text, k.plant.layout) << Text(c);
        EXPECT_EQ(c.starts, planted.starts) << Text(c);
        // With a base the candidate carries no map and reports base and strip as asked.
        if (k.base) {
            EXPECT_FALSE(c.map) << Text(c);
            EXPECT_EQ(c.base, *k.base);
            EXPECT_EQ(c.strip, *k.strip);
        }
        EXPECT_EQ(c.bankAdd, k.bankAdd);
    }
}

// A song header before the entries: a count byte equal to the entries
// that follow is named; a count and two pointers to other data before the
// songs are named, and the candidate starts after them.
TEST(TableScan, ASongHeaderIsNamedAndTheTableStartsAfterIt) {
    // PlantIn puts the twelve entries at songsAt and fills the slot before them with 0xFF; the
    // header bytes are then written over that: the pointers 0xF000 and 0xF400 in the two slots
    // when asked, the count 12 at table - 1 and 0xFF at table - 2. With no pointers the count
    // overwrites half of the 0xFF slot.
    const uint64_t table = 0x1A345;
    for (const uint32_t pointers : {0u, 2u}) {
        SCOPED_TRACE(std::to_string(pointers) + " pointers in the header");
        const uint64_t songsAt = table + 2 * pointers;
        const Plant p{"header", "p16le", "lorom", [] { return Random(0x40000, 51); }, songsAt,
                      0x1B000, [](uint64_t s) { return uint32_t(0x8000 + s - 0x18000); },
                      [](uint64_t) { return 0u; }, false};
        Planted planted = PlantIn(p);
        std::string& b = planted.bytes;
        // Other data above the songs, then the count.
        for (uint32_t k = 0; k < pointers; ++k) {
            const uint32_t other = 0xF000 + 0x400 * k;
            b[table + 2 * k] = static_cast<char>(other & 0xFF);
            b[table + 2 * k + 1] = static_cast<char>(other >> 8);
        }
        b[table - 1] = static_cast<char>(kSongs);
        b[table - 2] = static_cast<char>(0xFF);
        ScanRequest request;
        request.map = Map("lorom");
        const ScanResult r = ScanTables(GameFile::FromBytes(b), request);
        ASSERT_FALSE(r.candidates.empty());
        const TableCandidate& c = r.candidates[0];
        EXPECT_EQ(c.offset, songsAt) << Text(c);
        EXPECT_EQ(c.count, kSongs) << Text(c);
        EXPECT_EQ(c.starts, planted.starts) << Text(c);
        // The reason must begin with this text; rfind at position 0 is a prefix test.
        const std::string named = pointers ? "a song header at file " + HexForPeople(table - 1)
                                           : "a count byte 0xC at file " + HexForPeople(table - 1);
        EXPECT_TRUE(std::any_of(c.reasons.begin(), c.reasons.end(), [&](const std::string& x) {
            return x.rfind(named, 0) == 0;
        })) << named;
    }
}

// --- What the candidates are ---------------------------------------------

// The entries of a candidate as the table reader and the maps read them.
std::vector<uint64_t> ReadBack(const GameFile& file, const TableCandidate& c) {
    // Rebuilds the table place from the candidate and reads it with ReadTable. Without a map each
    // pointer is taken as the file offset; with one, LocatePointer turns bank and address into an
    // offset, a negative bank counting as 0. A banked map with no fixed bank and a wide pointer
    // takes the bank from the pointer, so only its low 16 bits are the address.
    TablePlace place;
    place.layout = c.layout;
    place.split = c.split;
    place.offset = place.lo = c.offset;
    place.hi = c.hiOffset;
    place.count = c.count;
    place.pointerCarriesBank = c.map && c.map->Banked() && !c.map->bank && c.layout.WidePointer();
    std::vector<TableEntry> entries;
    std::string error;
    EXPECT_TRUE(ReadTable(file, place, entries, error)) << error;
    std::vector<uint64_t> starts;
    for (const TableEntry& e : entries) {
        if (!c.map) {
            starts.push_back(e.pointer);
            continue;
        }
        const uint32_t bank = e.bank >= 0 ? static_cast<uint32_t>(e.bank) : 0;
        const uint32_t address = place.pointerCarriesBank ? e.pointer & 0xFFFF : e.pointer;
        const auto at = LocatePointer(*c.map, c.header, bank, address);
        EXPECT_TRUE(at) << Text(c) << " entry " << e.index;
        starts.push_back(at.value_or(UINT64_MAX));
    }
    return starts;
}

// End of the entry bytes from the candidate's offset, two bytes per entry for a split table.
uint64_t EndOf(const TableCandidate& c) {
    return c.offset + uint64_t{c.count} * (c.split ? 2 : c.layout.size);
}

// With keep 60 both files must give exactly 60 candidates, each with at least four entries that
// read back to its song offsets and lie inside the file, listed by falling score.
TEST(TableScan, EveryCandidateIsWhatItsPlaceReads) {
    // A file of no kind scanned under every map, and the game.
    std::vector<std::string> files = {Random(0x30000, 21), test::MakeNesGame().bytes};
    for (const std::string& bytes : files) {
        const GameFile file = GameFile::FromBytes(bytes);
        ScanRequest request;
        request.keep = 60;
        const ScanResult r = ScanTables(file, request);
        ASSERT_EQ(r.candidates.size(), 60u);
        for (size_t i = 0; i < r.candidates.size(); ++i) {
            const TableCandidate& c = r.candidates[i];
            SCOPED_TRACE(Text(c));
            EXPECT_GE(c.count, 4u);
            EXPECT_EQ(ReadBack(file, c), c.starts);
            EXPECT_LE(EndOf(c), file.Size());
            for (uint64_t s : c.starts) EXPECT_LT(s, file.Size());
            // The terminator is the entry just after, and nothing before it
            // has its value: --until reads the same entries.
            if (c.until) {
                // Reading with until and no count must stop at the same number of entries.
                TablePlace place;
                place.layout = c.layout;
                place.offset = c.offset;
                place.until = *c.until;
                std::vector<TableEntry> entries;
                std::string error;
                ASSERT_TRUE(ReadTable(file, place, entries, error)) << error;
                EXPECT_EQ(entries.size(), c.count);
            }
            if (i > 0) {
                EXPECT_LE(c.score, r.candidates[i - 1].score);
            }
            // Merged: no two of one layout and map overlap, and no two share
            // half the bytes of the smaller.
            for (size_t j = 0; j < i; ++j) {
                const TableCandidate& d = r.candidates[j];
                // a and b bound the bytes two candidates share; they share none when a >= b.
                const uint64_t a = std::max(c.offset, d.offset), b = std::min(EndOf(c), EndOf(d));
                if (a >= b) continue;
                // Two of one layout under the same map kind, bank and size must not overlap at
                // all; any other pair must share fewer than half the smaller one's bytes, e.g. at
                // most 11 of a 24-byte table.
                const bool same = c.split == d.split && c.layout.text == d.layout.text &&
                                  c.map.has_value() == d.map.has_value() &&
                                  (!c.map || c.map->kind == d.map->kind);
                EXPECT_FALSE(same && c.map && c.map->bank == d.map->bank && c.map->size == d.map->size)
                    << "overlaps " << Text(d);
                EXPECT_LT((b - a) * 2, std::min(EndOf(c) - c.offset, EndOf(d) - d.offset))
                    << "shares half its bytes with " << Text(d);
            }
        }
    }
}

// The built game's music table, at file 0x652F with seven songs and 0000 after them, must rank in
// the top three, read as p16le with until 0 and the song offsets the builder recorded.
TEST(TableScan, TheMusicTableOfAGameRanksHigh) {
    const test::NesGame g = test::MakeNesGame();
    const ScanResult r = ScanTables(GameFile::FromBytes(g.bytes), {});
    ASSERT_GE(r.candidates.size(), 3u);
    size_t rank = r.candidates.size();
    for (size_t i = 0; i < r.candidates.size(); ++i)
        if (r.candidates[i].offset == g.musicTable && r.candidates[i].count == g.songs) rank = i;
    ASSERT_LT(rank, 3u) << "first: " << Text(r.candidates[0]);
    const TableCandidate& music = r.candidates[rank];
    EXPECT_EQ(music.starts, g.songStarts);
    EXPECT_EQ(music.until, 0u);
    EXPECT_EQ(music.layout.text, "p16le");
    // Only the maps of an iNES file were tried.
    for (const std::string& m : r.maps) EXPECT_EQ(m.substr(0, 3), "nes") << m;
}

TEST(TableScan, LayoutsMapsAndLengthsAsAsked) {
    const Planted planted = PlantIn(Plants()[0]);  // p16le in LoROM bank 3, twelve songs
    const GameFile file = GameFile::FromBytes(planted.bytes);
    auto first = [&](const ScanRequest& request) {
        const ScanResult r = ScanTables(file, request);
        return r.candidates.empty() ? std::string("none") : Text(r.candidates[0]);
    };
    ScanRequest request;
    request.map = Map("lorom");
    request.layouts = {Layout("p16le")};
    // 107333 is 0x1A345, the plant's offset, and the map found is lorom with bank 3.
    EXPECT_EQ(first(request), "p16le at 107333 x12 lorom:3");
    EXPECT_EQ(ScanTables(file, request).layouts, std::vector<std::string>{"p16le"});

    // The map's own bank reads it anywhere in the file; another bank puts
    // the songs elsewhere, still a table.
    request.map = Map("lorom:3");
    EXPECT_EQ(first(request), "p16le at 107333 x12 lorom:3");
    request.map = Map("lorom:1");
    // Bank 1 maps 0xB000 to file 0xB000 instead of 0x1B000, so every song moves down 0x10000.
    const ScanResult other = ScanTables(file, request);
    ASSERT_FALSE(other.candidates.empty());
    EXPECT_EQ(other.candidates[0].starts[0], planted.starts[0] - 0x10000);

    // Twelve entries are too few for --min-count 13.
    request.map = Map("lorom");
    request.minCount = 13;
    for (const TableCandidate& c : ScanTables(file, request).candidates) EXPECT_GE(c.count, 13u);
    EXPECT_NE(first(request), "p16le at 107333 x12 lorom:3");

    // A header given moves every target.
    request.minCount = 4;
    // The first song moves 0x100 past its planted offset, and the candidate records that the
    // header was given rather than found.
    request.header = 0x100;
    const ScanResult moved = ScanTables(file, request);
    ASSERT_FALSE(moved.candidates.empty());
    EXPECT_EQ(moved.candidates[0].starts[0], planted.starts[0] + 0x100);
    EXPECT_TRUE(moved.candidates[0].headerGiven);

    // Layouts a map cannot read are left out: a bank byte with a map that
    // has its bank.
    request.header.reset();
    request.map = Map("lorom:3");
    request.layouts = {Layout("b8,p16le")};
    // The map fixes bank 3, so a bank byte is refused: the layout drops out of the reported list
    // and no candidate remains.
    const ScanResult refused = ScanTables(file, request);
    EXPECT_TRUE(refused.candidates.empty());
    EXPECT_TRUE(refused.layouts.empty());

    // At most keep of them.
    request = {};
    request.keep = 3;
    EXPECT_EQ(ScanTables(file, request).candidates.size(), 3u);
}

TEST(TableScan, ThreadsDoNotChangeTheList) {
    // The NES game followed by 128 KB of noise; the two lists of up to 50 must match entry by
    // entry, in text and score.
    const GameFile file = GameFile::FromBytes(test::MakeNesGame().bytes + Random(0x20000, 5));
    ScanRequest one, two;
    one.threads = 1;
    two.threads = 2;
    one.keep = two.keep = 50;
    const ScanResult a = ScanTables(file, one), b = ScanTables(file, two);
    ASSERT_EQ(a.candidates.size(), b.candidates.size());
    for (size_t i = 0; i < a.candidates.size(); ++i) {
        EXPECT_EQ(Text(a.candidates[i]), Text(b.candidates[i])) << i;
        EXPECT_EQ(a.candidates[i].score, b.candidates[i].score) << i;
    }
}

TEST(TableScan, NothingInFilesWithoutTables) {
    // An empty file, one byte, 64 KB of zeros, 64 KB of 0xFF and a repeated two-byte value;
    // Text(r.candidates[0]) is only streamed when the check fails, which is when a candidate
    // exists.
    const std::string kinds[] = {"", std::string(1, '\x80'), std::string(0x10000, '\0'),
                                 std::string(0x10000, '\xFF'),
                                 // one value over and over: no table
                                 [] {
                                     std::string s;
                                     for (int i = 0; i < 0x1000; ++i) s += "\x34\x92";
                                     return s;
                                 }()};
    for (const std::string& bytes : kinds) {
        const ScanResult r = ScanTables(GameFile::FromBytes(bytes), {});
        EXPECT_TRUE(r.candidates.empty()) << bytes.size() << ": " << Text(r.candidates[0]);
    }
}

// The counters are read with load() after the scan: every pass counted is done, every byte counted
// is done, found matches the result, and found is at least the number kept.
TEST(TableScan, ProgressCountsEveryPassAndByte) {
    const GameFile file = GameFile::FromBytes(test::MakeNesGame().bytes);
    ScanProgress progress;
    ScanRequest request;
    request.progress = &progress;
    const ScanResult r = ScanTables(file, request);
    EXPECT_GT(progress.passes.load(), 0u);
    EXPECT_EQ(progress.passesDone.load(), progress.passes.load());
    EXPECT_EQ(progress.bytesDone.load(), progress.bytesTotal.load());
    EXPECT_EQ(progress.found.load(), r.found);
    EXPECT_GE(r.found, r.candidates.size());
}

}  // namespace
}  // namespace tc

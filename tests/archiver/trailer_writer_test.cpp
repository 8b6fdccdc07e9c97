// The trailer writer against a trailer that another program wrote: the same
// members, paths and banner give the same bytes, and the shared layout
// helper finds every piece of it.
#include "archive_format.h"
#include "archiver_fixture.h"
#include "crc32.h"
#include "trailer_layout.h"
#include "trailer_writer.h"

namespace zavex::test {
namespace {

// Checks the trailer writer in both directions. First a trailer from another program is taken
// apart with trailer_layout, its compressed streams are cut out, and build_trailer has to produce
// identical bytes from them and the known fields; the compressor plays no part in this. Then
// trailers of several shapes are built and the layout helper must find each signature, name and
// stream in them. Last, sizes that cannot be true must make the helper throw instead of giving a
// false offset.
struct KnownMember {
    const char* name;
    uint16_t path_index;
    std::string data;
    uint32_t compressed_size;
    uint16_t date, time;
    uint8_t attrib;
};

TEST(TrailerWriter, ReproducesATrailerWrittenElsewhere) {
    ZAVEX_REQUIRE_VECTORS();
    ZAVEX_REQUIRE_CORPUS();
    const std::string made_elsewhere = read_file(vectors_dir() + "/three-members.trailer");
    // Members refer to these by an index that starts at 1: alice29.txt has 1 and lies in docs\,
    // while 0 on README.TXT means no path.
    const std::vector<std::string> paths = {"docs\\", "docs\\old\\"};
    const KnownMember known[] = {
        {"README.TXT", 0, "Welcome to the demo archive.\r\n", 36, format::pack_date(1996, 5, 17),
         format::pack_time(13, 45, 30), format::kAttribArchive},
        {"alice29.txt", 1, read_file(corpus_dir() + "/alice29.txt").substr(0, 5000), 2178,
         format::pack_date(2003, 11, 2), format::pack_time(8, 0, 0), format::kAttribArchive},
        {"Notes.doc", 2, std::string(3000, 'x') + std::string(10, 'y'), 23, format::pack_date(1999, 12, 31),
         format::pack_time(23, 59, 58), format::kAttribReadOnly | format::kAttribArchive},
    };

    const TrailerLayout layout = trailer_layout(made_elsewhere);
    // Fatal, because the loop below uses the layout's record and member offsets for three members.
    ASSERT_EQ(layout.member_count, 3u);
    ASSERT_EQ(layout.path_count, 2u);
    EXPECT_EQ(layout.archive_start(), 0u) << "the file holds the trailer alone";
    EXPECT_TRUE(signature_at(made_elsewhere, layout.path_dir, format::kPathSignature));
    // The names stand back to back without separators, here docs\docs\old\, so only the stored
    // lengths tell them apart.
    EXPECT_EQ(made_elsewhere.substr(layout.path_names, layout.path_names_end - layout.path_names), paths[0] + paths[1]);

    std::vector<MemberRecord> records;
    std::vector<std::string> streams;
    for (size_t i = 0; i < std::size(known); ++i) {
        const KnownMember& k = known[i];
        EXPECT_TRUE(signature_at(made_elsewhere, layout.record(i), format::kRecordSignature)) << k.name;
        MemberRecord r;
        r.path_index = k.path_index;
        r.name = k.name;
        r.uncompressed_size = uint32_t(k.data.size());
        r.compressed_size = k.compressed_size;
        r.date = k.date;
        r.time = k.time;
        r.attrib = k.attrib;
        r.crc = crc32Of(reinterpret_cast<const uint8_t*>(k.data.data()), k.data.size());
        records.push_back(r);
        // A member's area begins with its name and the stream follows at once. For README.TXT that
        // skips 10 bytes and takes 36.
        streams.push_back(made_elsewhere.substr(layout.member_areas[i] + r.name.size(), r.compressed_size));
    }
    EXPECT_TRUE(build_trailer(records, streams, paths, 1) == made_elsewhere);
}

// The layout helper on archives of every shape the writer makes.
TEST(TrailerWriter, LayoutFindsEveryPiece) {
    const struct {
        size_t members, paths;
    } shapes[] = {{0, 0}, {1, 0}, {3, 0}, {1, 1}, {4, 3}};
    for (const auto& shape : shapes) {
        SCOPED_TRACE(std::to_string(shape.members) + " members, " + std::to_string(shape.paths) + " paths");
        std::vector<MemberRecord> records(shape.members);
        std::vector<std::string> streams, paths;
        for (size_t k = 0; k < shape.paths; ++k) paths.push_back(std::string(k + 1, char('a' + k)) + "\\");
        for (size_t i = 0; i < shape.members; ++i) {
            records[i].name = "m" + std::to_string(i);
            // Lengths 7, 17, 27 and 37 with a different fill each, so that an offset belonging to
            // another member gives a visible mismatch.
            streams.push_back(std::string(10 * i + 7, char('0' + i)));
            records[i].compressed_size = uint32_t(streams.back().size());
            // Spreads the members over the paths in turn: four members and three paths give 1, 2,
            // 3, 1.
            records[i].path_index = uint16_t(shape.paths ? 1 + i % shape.paths : 0);
        }
        // Bytes in front make the expected start 13 rather than 0, which a helper that ignored
        // them would get wrong.
        const std::string stub = "program bytes";
        const std::string bytes = stub + build_trailer(records, streams, paths, 0);
        const TrailerLayout l = trailer_layout(bytes);
        EXPECT_EQ(l.archive_start(), stub.size());
        EXPECT_TRUE(signature_at(bytes, l.central, format::kCentralSignature));
        EXPECT_TRUE(signature_at(bytes, l.central + format::kCentralEndSignature, format::kCentralSignature));
        if (shape.paths > 0) {
            // The path signature stands at the start of the path block, right after the names, and
            // as the last bytes before the central part.
            for (const size_t at : {l.path_dir, l.path_names_end, l.central - format::kPathSignatureSize})
                EXPECT_TRUE(signature_at(bytes, at, format::kPathSignature)) << at;
            EXPECT_EQ(read_field(bytes, l.path_length(shape.paths - 1), 2), shape.paths + 1);
        } else {
            // Without paths the whole block is absent, so its position falls together with the
            // central part.
            EXPECT_EQ(l.path_dir, l.central);
        }
        for (size_t i = 0; i < shape.members; ++i) {
            EXPECT_TRUE(signature_at(bytes, l.record(i), format::kRecordSignature)) << i;
            EXPECT_TRUE(signature_at(bytes, l.record(i) + format::kRecordEndSignature, format::kRecordSignature)) << i;
            EXPECT_EQ(bytes.substr(l.member_areas[i], records[i].name.size() + streams[i].size()),
                      records[i].name + streams[i]);
        }
    }
}

TEST(TrailerWriter, LayoutOfBytesThatPointBeforeTheStartThrows) {
    std::string bytes = build_trailer({MemberRecord{}}, {""}, {}, 0);
    EXPECT_NO_THROW(trailer_layout(bytes));
    // The member has neither name nor data, so its area starts at offset 0. Claiming one
    // compressed byte moves that start to one before the file.
    write_field(bytes, trailer_layout(bytes).record(0) + format::kRecordCompressedSize, 4, 1);
    EXPECT_THROW(trailer_layout(bytes), std::out_of_range);
    EXPECT_THROW(trailer_layout("short"), std::out_of_range);
    // A two-byte read at the last byte would run one byte past the end.
    EXPECT_THROW(read_field(bytes, bytes.size() - 1, 2), std::out_of_range);
}

}  // namespace
}  // namespace zavex::test

// The archive layout's definitions: date and time words, big-endian fields
// and the record and directory sizes that the reader, the writer and the
// tests' archive builders share.
#include <gtest/gtest.h>

#include <string>

#include "archive_format.h"

namespace zavex::format {
namespace {

TEST(DateAndTimeWords, EveryCalendarValueComesBack) {
    for (int year = 1980; year <= 2107; ++year)
        for (int month = 1; month <= 12; ++month)
            for (int day = 1; day <= 31; ++day) {
                const uint16_t date = pack_date(year, month, day);
                ASSERT_EQ(date_year(date), unsigned(year));
                ASSERT_EQ(date_month(date), unsigned(month));
                ASSERT_EQ(date_day(date), unsigned(day));
            }
    for (int hours = 0; hours <= 23; ++hours)
        for (int minutes = 0; minutes <= 59; ++minutes)
            for (int seconds = 0; seconds <= 59; ++seconds) {
                const uint16_t time = pack_time(hours, minutes, seconds);
                ASSERT_EQ(time_hours(time), unsigned(hours));
                ASSERT_EQ(time_minutes(time), unsigned(minutes));
                ASSERT_EQ(time_seconds(time), unsigned(seconds - seconds % 2)) << "odd seconds round down";
            }
}

// Words read from a trailer that another program wrote.
TEST(DateAndTimeWords, MatchWordsWrittenElsewhere) {
    const struct {
        uint16_t date, time;
        int year, month, day, hours, minutes, seconds;
    } cases[] = {
        {0x20B1, 0x6DAF, 1996, 5, 17, 13, 45, 30},
        {0x2F62, 0x4000, 2003, 11, 2, 8, 0, 0},
        {0x279F, 0xBF7D, 1999, 12, 31, 23, 59, 58},
        {0x0021, 0x0000, 1980, 1, 1, 0, 0, 0},
        {0xFF9F, 0xBF7D, 2107, 12, 31, 23, 59, 58},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pack_date(c.year, c.month, c.day), c.date) << c.year;
        EXPECT_EQ(pack_time(c.hours, c.minutes, c.seconds), c.time) << c.hours;
    }
}

// Damaged or foreign archives carry values no calendar has (month 0, hour
// 25, 60 seconds); tests make them with the same packing, so each must stay
// inside its own bits.
TEST(DateAndTimeWords, ValuesOutsideTheCalendarStayInTheirBits) {
    EXPECT_EQ(date_month(pack_date(2000, 0, 15)), 0u);
    EXPECT_EQ(date_day(pack_date(2000, 0, 15)), 15u);
    EXPECT_EQ(date_month(pack_date(2000, 15, 31)), 15u);
    EXPECT_EQ(date_year(pack_date(2000, 15, 31)), 2000u);
    EXPECT_EQ(time_hours(pack_time(31, 63, 62)), 31u);
    EXPECT_EQ(time_minutes(pack_time(31, 63, 62)), 63u);
    EXPECT_EQ(time_seconds(pack_time(31, 63, 62)), 62u);
    EXPECT_EQ(time_hours(pack_time(25, 5, 0)), 25u);
    EXPECT_EQ(time_minutes(pack_time(25, 5, 0)), 5u);
}

TEST(Fields, AreBigEndian) {
    unsigned char b[4] = {};
    put32(b, 0x01020304);
    EXPECT_EQ(b[0], 0x01);
    EXPECT_EQ(b[3], 0x04);
    EXPECT_EQ(get32(b), 0x01020304u);
    EXPECT_EQ(get16(b + 1), 0x0203u);
    put16(b, 0xFFFE);
    EXPECT_EQ(b[0], 0xFF);
    EXPECT_EQ(b[1], 0xFE);
    put32(b, 0xFFFFFFFF);
    EXPECT_EQ(get32(b), 0xFFFFFFFFu);
}

// Each field starts where the one before it ends, and the last ends with
// the record or the central directory.
TEST(Layout, FieldsTileTheirStructures) {
    const struct {
        size_t offset, width;
    } record[] = {{0, kRecordSignatureSize},
                  {kRecordPathIndex, 2},
                  {kRecordNameLength, 1},
                  {kRecordUncompressedSize, 4},
                  {kRecordCompressedSize, 4},
                  {kRecordDate, 2},
                  {kRecordTime, 2},
                  {kRecordAttrib, 1},
                  {kRecordCrc, 4},
                  {kRecordEndSignature, kRecordSignatureSize}},
      central[] = {{0, kCentralSignatureSize},
                   {kCentralMemberCount, 2},
                   {kCentralBannerIndex, 2},
                   {kCentralPathCount, 2},
                   {kCentralEndSignature, kCentralSignatureSize}};
    size_t end = 0;
    for (const auto& f : record) {
        EXPECT_EQ(f.offset, end);
        end = f.offset + f.width;
    }
    EXPECT_EQ(end, kRecordSize);
    end = 0;
    for (const auto& f : central) {
        EXPECT_EQ(f.offset, end);
        end = f.offset + f.width;
    }
    EXPECT_EQ(end, kCentralDirSize);
}

TEST(Layout, PathDirectoryIsAbsentWithoutPaths) {
    EXPECT_EQ(path_directory_size(0, 0), 0u);
    // Three signatures, two lengths, "docs\" and "docs\old\".
    EXPECT_EQ(path_directory_size(2, 5 + 9), 9u + 4u + 14u);
    EXPECT_EQ(path_directory_size(1, 0), 11u);
}

TEST(Layout, SignaturesHaveTheirSizesAndNoZeroByte) {
    EXPECT_EQ(sizeof kCentralSignature - 1, kCentralSignatureSize);
    EXPECT_EQ(sizeof kRecordSignature - 1, kRecordSignatureSize);
    EXPECT_EQ(sizeof kPathSignature - 1, kPathSignatureSize);
    EXPECT_EQ(std::string(kCentralSignature), "\x04\x03\x02\x01");
    EXPECT_EQ(std::string(kRecordSignature), "\x03\x02\x01");
    EXPECT_EQ(std::string(kPathSignature), "\x05\x04\x03");
}

}  // namespace
}  // namespace zavex::format

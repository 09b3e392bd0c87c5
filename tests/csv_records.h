// CSV read back by the link files' own reader: how the tests check what the commands and the
// CSV writer write.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "csv/csv_reader.h"

namespace satroute {

// The records of a CSV text, as the link files' reader reads them; fails the test on a read
// error.
inline std::vector<std::vector<std::string>> read_csv(std::string_view text) {
    auto reader = CsvReader::from_bytes(text);
    std::vector<std::vector<std::string>> records;
    Record record;
    for (;;) {
        const ReadStatus status = reader.read_record(record);
        if (status == ReadStatus::End) return records;
        if (status == ReadStatus::Error) {
            ADD_FAILURE() << "the reader failed: " << reader.error().describe();
            return records;
        }
        records.emplace_back(record.fields.begin(), record.fields.end());
    }
}

}  // namespace satroute

/*
 * Gives each way an entry's file can come about a fixed lower-case word.
 */
#include "download/file_outcome.h"

const char* to_string(EntryWay way) {
    switch (way) {
    case EntryWay::Unchanged:
        return "unchanged";
    case EntryWay::Patch:
        return "patch";
    case EntryWay::BlockMap:
        return "block-map";
    case EntryWay::Compressed:
        return "compressed";
    case EntryWay::Whole:
        return "whole";
    case EntryWay::Resumed:
        return "resumed";
    case EntryWay::Refused:
        return "refused";
    }
    // Reached only by a value that is none of the enumerators.
    return "whole";
}

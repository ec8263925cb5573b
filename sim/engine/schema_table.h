#pragma once
// SchemaTable: the one data table of the simulated game's Schema: the classes of the server
// module with their sizes and first base classes, and the fields with declared size, alignment
// and offset. A derived class's fields follow its base's data, so an object of the derived class
// holds every field of its base chain at the table's offsets. The engine builds its Schema
// objects from a copy, so a test edits its own copy before starting the engine (remove a class
// or field, change a size, move an offset).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vorelix::sim::engine {

struct SchemaClassRow {
    std::string name;
    std::string module;  // "server.dll"
    std::int32_t size = 0;
    std::string base;  // the first base class, empty for none
};

struct SchemaFieldRow {
    std::string className;
    std::string fieldName;
    std::int32_t size = 0;
    std::uint8_t alignment = 1;
    std::int32_t offset = 0;
};

struct SchemaTable {
    std::vector<SchemaClassRow> classes;
    std::vector<SchemaFieldRow> fields;

    // Every class and field the plug-in reads, laid out in order.
    static SchemaTable Default();

    SchemaClassRow* FindClass(std::string_view class_name);
    SchemaFieldRow* FindField(std::string_view class_name, std::string_view field_name);

    // Each edit returns false when the class or field does not exist. Removing a class
    // removes its fields; a class whose base is removed keeps its offsets and loses the base.
    bool RemoveClass(std::string_view class_name);
    bool RemoveField(std::string_view class_name, std::string_view field_name);
    bool SetFieldSize(std::string_view class_name, std::string_view field_name, std::int32_t size);
    bool SetFieldOffset(std::string_view class_name, std::string_view field_name,
                        std::int32_t offset);
};

}  // namespace vorelix::sim::engine

// Writes the native command table as JSON on standard output, one member per
// command: its name and the keys of its arguments in reading order. The
// interface's bridge is checked against this listing.
#include <iostream>

#include "app/commands/table/command_table.hpp"
#include "core/json/writer.hpp"

int main() {
    vorn::json::Writer writer;
    writer.begin_object();
    for (const vorn::CommandRoute& route : vorn::command_routes()) {
        writer.key(route.name);
        writer.begin_array();
        for (std::size_t i = 0; i < route.key_count; ++i) {
            writer.string(route.keys[i]);
        }
        writer.end_array();
    }
    writer.end_object();
    std::cout << writer.take() << '\n';
    return std::cout ? 0 : 1;
}

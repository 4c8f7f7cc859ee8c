#include "bridge/table.hpp"

namespace tallowmere::bridge {

std::shared_ptr<const Command> CommandTable::find(std::string_view name) const {
  auto it = rows_.find(name);
  return it == rows_.end() ? nullptr : it->second;
}

std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> out;
  out.reserve(rows_.size());
  for (const auto& [name, row] : rows_) out.push_back(name);
  return out;
}

void CommandTable::insert(Command row) {
  if (row.name.empty()) throw std::logic_error("command table: empty command name");
  if (row.name.starts_with("plugin:")) throw std::logic_error("command table: " + row.name + " is a plugin command");
  std::string name = row.name;
  auto [it, inserted] = rows_.emplace(name, std::make_shared<const Command>(std::move(row)));
  if (!inserted) throw std::logic_error("command table: command " + name + " registered twice");
}

}  // namespace tallowmere::bridge

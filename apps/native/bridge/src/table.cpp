/*
 * Holds one row per command name and hands rows out as shared pointers to const, so a queued task
 * keeps its row whatever happens to the table. Registration mistakes throw std::logic_error;
 * find() answers null for an unknown name.
 */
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

CommandTable& CommandTable::at_dispatch(std::string_view name, std::function<std::any(const Context&)> step) {
  auto it = rows_.find(name);
  if (it == rows_.end()) throw std::logic_error("command table: no command " + std::string(name));
  // The dispatcher runs Sync rows without consulting this step, so it would never be called.
  if (it->second->mode == Mode::Sync) throw std::logic_error("command table: " + std::string(name) + " runs inline");
  // Shared rows are const, so a changed copy replaces the entry; earlier holders keep the row
  // without the step.
  auto row = std::make_shared<Command>(*it->second);
  row->at_dispatch = std::move(step);
  it->second = std::move(row);
  return *this;
}

}  // namespace tallowmere::bridge

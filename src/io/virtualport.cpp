/*
 * Keeps a mutex-guarded list of prefix entries that maps port names to starters. Register replaces
 * the entry with the same prefix or appends a new one, and Unregister drops it. Find picks the
 * starter whose prefix is the longest match for a name, and Names joins every entry's offered
 * names in list order. Process returns the single registry for the whole program.
 */
#include "virtualport.h"

#include <algorithm>

#include "base/errors.h"

namespace rf {

void VirtualPortRegistry::Register(const QString& prefix, const QStringList& names,
                                   VirtualPortStarter starter) {
  // An empty prefix would take every port name, real devices included.
  if (prefix.isEmpty() || !starter)
    throw Error("A virtual port needs a prefix and a starter");
  std::lock_guard lock(mutex_);
  auto it = std::find_if(entries_.begin(), entries_.end(),
                         [&](const Entry& e) { return e.prefix == prefix; });
  Entry entry{prefix, names, std::move(starter)};
  if (it != entries_.end())
    *it = std::move(entry);
  else
    entries_.push_back(std::move(entry));
}

void VirtualPortRegistry::Unregister(const QString& prefix) {
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [&](const Entry& e) { return e.prefix == prefix; });
}

VirtualPortStarter VirtualPortRegistry::Find(const QString& portName) const {
  std::lock_guard lock(mutex_);
  const Entry* best = nullptr;
  for (const Entry& e : entries_) {
    // Longest prefix wins. With "sim:" and "sim:vna" registered, "sim:vna2" gets the "sim:vna"
    // starter. Equal lengths keep the earlier entry, because the comparison is strict.
    if (portName.startsWith(e.prefix) && (!best || e.prefix.size() > best->prefix.size()))
      best = &e;
  }
  // The starter is returned by value, so the caller runs it after the lock is released.
  return best ? best->starter : VirtualPortStarter{};
}

QStringList VirtualPortRegistry::Names() const {
  std::lock_guard lock(mutex_);
  QStringList names;
  for (const Entry& e : entries_)
    names << e.names;
  return names;
}

VirtualPortRegistry& VirtualPortRegistry::Process() {
  static VirtualPortRegistry registry;
  return registry;
}

} // namespace rf

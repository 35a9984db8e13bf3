#pragma once

#include <QHash>

namespace pallix {

// Adds key -> value unless the key is there already, so the first value stays (as a scan from the
// top would find it), hashing the key once.
template <class Key, class Value>
void insertFirst(QHash<Key, Value>& hash, const Key& key, const Value& value) {
    const qsizetype before = hash.size();
    Value& slot = hash[key];
    if (hash.size() != before) {
        slot = value;
    }
}

} // namespace pallix

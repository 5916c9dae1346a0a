#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <absl/container/flat_hash_map.h>

// A fixed-capacity least-recently-used cache keyed by string.
//
// The cache is a doubly linked list of `MaxSize()` slots, ordered from the least
// recently used ("old" end) to the most recently used ("new" end), plus a map from
// key to slot. The number of slots never changes: the list starts out filled with
// placeholder slots keyed by the integers 0..size-1, and a new key always takes over
// the slot at the old end. Values are only referenced: putting a value in or pushing
// it out neither creates nor destroys what it refers to.
namespace Miraldo {

// A slot key: a string for real entries, an integer for placeholders. Keys of
// different kinds never compare equal.
using CacheKey = std::variant<std::string, int32_t>;

std::string KeyText(const CacheKey& key);

// List node; `prev` points towards the old end, `next` towards the new end. The node
// also keeps its key's hash, so the map never hashes a key text twice.
struct Node {
    Node* prev = nullptr;
    Node* next = nullptr;
    CacheKey key;
    size_t hash = 0;
};

// A slot record: the node it sits on and the value it holds, if any.
template <typename V>
struct CacheNode {
    explicit CacheNode(Node* n) : node(n), value(), empty(true) {}
    CacheNode(Node* n, V v) : node(n), value(std::move(v)), empty(false) {}

    Node* node;
    V value;
    bool empty;
};

// What an insert pushed out or a removal took away; `key` is empty for "(null, null)".
template <typename V>
struct CacheEntry {
    std::optional<CacheKey> key;
    V value{};
};

namespace detail {

size_t HashText(std::string_view s) noexcept;
size_t HashNumber(int32_t i) noexcept;

// The map is keyed by the node itself: its key lives once, in the node, and its hash
// is read from there. Lookups by text hash the text once and build no key object.
struct NodeKey {
    const Node* node;
};

// A key text with its hash computed up front.
struct HashedText {
    std::string_view text;
    size_t hash;
};

inline bool Matches(const Node* n, std::string_view text) {
    const auto* s = std::get_if<std::string>(&n->key);
    return s != nullptr && *s == text;
}

struct KeyHash {
    using is_transparent = void;
    // The node keeps its key's hash, so neither lookups nor the map's own rehashing hash
    // a key text again.
    size_t operator()(NodeKey k) const { return k.node->hash; }
    size_t operator()(HashedText t) const { return t.hash; }
};

struct KeyEqual {
    using is_transparent = void;
    bool operator()(NodeKey a, NodeKey b) const noexcept {
        return a.node == b.node || a.node->key == b.node->key;
    }
    bool operator()(NodeKey a, HashedText b) const noexcept { return Matches(a.node, b.text); }
    bool operator()(HashedText a, NodeKey b) const noexcept { return Matches(b.node, a.text); }
};

}  // namespace detail

template <typename V>
class CacheLRU {
  public:
    // A capacity below 2 cannot be built: the list needs a distinct old and new end.
    explicit CacheLRU(int32_t size) : maxSize(size) { InitCache(size); }

    CacheLRU(const CacheLRU&) = delete;
    CacheLRU& operator=(const CacheLRU&) = delete;

    int32_t MaxSize() const { return maxSize; }

    // Builds a fresh map and `size` placeholder slots, reused in the order 0, 1, 2, ...
    void InitCache(int32_t size) {
        if (size < 2) {
            throw std::out_of_range("CacheLRU: capacity must be at least 2, got " +
                                    std::to_string(size));
        }
        map.clear();
        nodes = std::vector<Node>(static_cast<size_t>(size));
        map.reserve(2 * static_cast<size_t>(size));
        for (int32_t i = 0; i < size; ++i) {
            Node& n = nodes[static_cast<size_t>(i)];
            n.key = i;
            n.hash = detail::HashNumber(i);
            n.prev = i > 0 ? &nodes[static_cast<size_t>(i - 1)] : nullptr;
            n.next = i + 1 < size ? &nodes[static_cast<size_t>(i + 1)] : nullptr;
            map.emplace(detail::NodeKey{&n}, CacheNode<V>(&n));
        }
        oldNode = &nodes.front();
        newNode = &nodes.back();
    }

    // Moves a node to the new end.
    void MoveToNew(Node* node) {
        if (node->next == nullptr) {
            return;
        }
        if (node->prev == nullptr) {
            node->next->prev = nullptr;
            oldNode = node->next;
        } else {
            node->prev->next = node->next;
            node->next->prev = node->prev;
        }
        node->prev = newNode;
        node->next = nullptr;
        newNode->next = node;
        newNode = node;
    }

    // On a hit the entry becomes the most recently used; a miss changes nothing.
    bool TryGetValue(std::string_view key, V& value) {
        auto it = map.find(detail::HashedText{key, detail::HashText(key)});
        if (it == map.end() || it->second.empty) {
            value = V{};
            return false;
        }
        MoveToNew(it->second.node);
        value = it->second.value;
        return true;
    }

    void Add(std::string_view key, V value) { Insert<false>(key, std::move(value)); }

    // As Add; returns the entry the reused slot held before (a placeholder's integer
    // key and an empty value if it was one), or (null, null) when the key was present.
    CacheEntry<V> AddWithReturn(std::string_view key, V value) {
        return Insert<true>(key, std::move(value));
    }

    // Empties the key's slot and makes it the next to be reused; the key stays in the
    // map (and in the printout), so a later Add of it fills that slot again.
    CacheEntry<V> Remove(std::string_view key) {
        auto it = map.find(detail::HashedText{key, detail::HashText(key)});
        if (it == map.end()) {
            return {};
        }
        Node* node = it->second.node;
        if (node != oldNode) {
            if (node == newNode) {
                newNode = node->prev;
                newNode->next = nullptr;
            } else {
                node->prev->next = node->next;
                node->next->prev = node->prev;
            }
            node->next = oldNode;
            node->prev = nullptr;
            oldNode->prev = node;
            oldNode = node;
        }
        CacheEntry<V> out{node->key, std::move(it->second.value)};
        it->second = CacheNode<V>(node);
        return out;
    }

    // Number of slots that hold a value.
    int32_t Size() const {
        int32_t n = 0;
        for (const auto& [k, slot] : map) {
            if (!slot.empty) {
                ++n;
            }
        }
        return n;
    }

    void Clear() {
        oldNode = nullptr;
        newNode = nullptr;
        map.clear();
        InitCache(maxSize);
    }

    // Keys of all slots, old end first, each followed by ",".
    std::string ToString() const {
        std::string out;
        for (const Node* n = oldNode; n != nullptr; n = n->next) {
            out += KeyText(n->key);
            out += ',';
        }
        return out;
    }

    // Keys of the slots that hold a value, old end first.
    std::vector<std::string> GetKeys() const {
        std::vector<std::string> out;
        for (const Node* n = oldNode; n != nullptr; n = n->next) {
            auto it = map.find(detail::NodeKey{n});
            if (it != map.end() && !it->second.empty) {
                out.push_back(KeyText(n->key));
            }
        }
        return out;
    }

  private:
    // The common case, a key that is not cached, walks the map twice: the oldest
    // slot's entry is taken out, re-keyed and put back. Only when putting it back
    // finds the key already present is the slot restored and the existing entry
    // overwritten instead. Key texts recycle their buffers through `spare`, so a steady
    // stream of new keys allocates nothing.
    template <bool Report>
    CacheEntry<V> Insert(std::string_view key, V&& value) {
        const size_t hash = detail::HashText(key);
        Node* node = oldNode;
        if (node->hash == hash && detail::Matches(node, key)) {
            return Overwrite(map.find(detail::NodeKey{node}), std::move(value));
        }
        auto handle = map.extract(detail::NodeKey{node});
        CacheKey oldKey = std::move(node->key);
        const size_t oldHash = node->hash;
        std::string text = std::move(spare);
        text.assign(key);
        node->key = std::move(text);
        node->hash = hash;
        auto placed = map.insert(std::move(handle));
        if (!placed.inserted) {
            spare = std::move(std::get<std::string>(node->key));
            node->key = std::move(oldKey);
            node->hash = oldHash;
            map.insert(std::move(placed.node));
            return Overwrite(placed.position, std::move(value));
        }
        CacheNode<V>& slot = placed.position->second;
        CacheEntry<V> out;
        if constexpr (Report) {
            out.value = std::move(slot.value);
            out.key = std::move(oldKey);
        } else if (auto* old = std::get_if<std::string>(&oldKey)) {
            spare = std::move(*old);
        }
        slot = CacheNode<V>(node, std::move(value));
        MoveToNew(node);
        return out;
    }

    template <typename It>
    CacheEntry<V> Overwrite(It it, V&& value) {
        it->second.value = std::move(value);
        it->second.empty = false;
        MoveToNew(it->second.node);
        return {};
    }

    int32_t maxSize;
    absl::flat_hash_map<detail::NodeKey, CacheNode<V>, detail::KeyHash, detail::KeyEqual> map;
    Node* oldNode = nullptr;
    Node* newNode = nullptr;
    std::vector<Node> nodes;  // owns every slot's node; addresses stay fixed
    std::string spare;        // a key buffer waiting to be reused
};

}  // namespace Miraldo

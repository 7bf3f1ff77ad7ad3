// The widgets keep their items in singly linked lists (`next`); these two
// helpers add to and free such a list, so each widget states only what one
// item owns.
#pragma once

// Links `node` behind `tail`, or makes it the first node of an empty list.
template <typename Node>
void list_link(Node*& first, Node* tail, Node* node) {
    if (tail)
        tail->next = node;
    else
        first = node;
}

// Frees every node from `node` on; `release` frees one node and what it owns.
template <typename Node, typename Release>
void list_free(Node* node, Release release) {
    while (node) {
        Node* next = node->next;
        release(node);
        node = next;
    }
}

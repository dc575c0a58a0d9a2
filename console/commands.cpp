// The seven commands of the menu: each reads its texts, calls the store and
// writes the outcome's message.
#include "console/console.h"
#include "console/texts.h"

namespace dicionario {

// Writes no text of its own and reports no outcome: read_word gives the prompt, and an empty line
// is passed on as an empty key.
void cmd_add_key(KeyList& list) {
    const Text255 key = read_word();
    insert_key(list, key);
}

// read_word shows the same prompt for both texts, so only the headings tell them apart. It also
// finishes its line: of a 300-byte word the last 45 bytes are dropped and do not run into the
// translation.
void cmd_add_entry(KeyList& list) {
    write_line({texts::word_heading});
    const Text255 word = read_word();
    write_line({texts::translation_heading});
    const Text255 translation = read_word();
    switch (add_entry(list, word, translation)) {
        case AddOutcome::no_key:
            write_line({texts::no_key_found});
            break;
        case AddOutcome::exists:
            write_line({texts::word_exists});
            break;
        case AddOutcome::added:
            break;
    }
}

void cmd_list_keys(KeyNode* first) {
    if (first == nullptr) {
        write_line({texts::empty_list});
        return;
    }
    for (const KeyNode* node = first; node != nullptr; node = node->next) {
        write_line({texts::key_label, node->key.view()});
    }
}

void cmd_look_up(KeyNode* first) {
    write_line({texts::word_prompt});
    const Text255 word = read_word();
    // find_entry takes a list, so a temporary one is built around the same first node; found.key
    // is read only once found.entry is known not to be null.
    const FoundEntry found = find_entry(KeyList{first}, word);
    if (found.entry == nullptr) {
        write_line({texts::word_not_found});
        return;
    }
    write_line({});
    write_line({texts::key_label, found.key->key.view()});
    write_line({found.entry->word.view(), texts::equals, found.entry->translation.view()});
}

void cmd_list_all(KeyNode* first) {
    if (first == nullptr) {
        write_line({texts::empty_list});
        return;
    }
    for (const KeyNode* node = first; node != nullptr; node = node->next) {
        write_line({});
        write_line({texts::key_label, node->key.view()});
        if (node->entries.first == nullptr) write_line({texts::empty_key});
        for (const WordEntry* entry = node->entries.first; entry != nullptr; entry = entry->next) {
            write_line({texts::entry_indent, entry->word.view(), texts::equals,
                        entry->translation.view()});
        }
    }
}

void cmd_remove_key(KeyList& list) {
    write_line({texts::key_heading});
    const Text255 key = read_word();
    write_line({remove_key(list, key) ? texts::key_removed : texts::key_not_found});
}

void cmd_remove_entry(KeyNode* first) {
    write_line({texts::word_prompt});
    const Text255 word = read_word();
    // A local list head over the dictionary's own nodes: an entry unlinked from its key is gone
    // from the dictionary, but a change to list.first would be lost on return. A command that may
    // replace the first key has to take the KeyList by reference, as cmd_remove_key does.
    KeyList list{first};
    write_line({remove_entry(list, word) ? texts::word_removed : texts::word_not_found});
}

}  // namespace dicionario

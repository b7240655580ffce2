#pragma once

// Selects a record constructor that skips the costly defaults (a fresh UUID, the
// current time): the store overwrites every field of a fetched row anyway.
struct StoreRowTag {};

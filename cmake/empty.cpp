// Keeps a target non-empty while its source folders are still empty.

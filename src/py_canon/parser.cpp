// The parser is being written.

// database.h - the profile database "prof.db" and its nearest-entry search.
//
// An entry is a digit value and 48 flags, read as "%d" then 48 times "%1d";
// white space between fields is free.  At most DB_CAPACITY entries are read.
#ifndef ZELK_DATABASE_H
#define ZELK_DATABASE_H

#include <cstdio>

constexpr int DB_CAPACITY = 1000;
constexpr int DB_ENTRY_INTS = 50;

extern int database[DB_CAPACITY][DB_ENTRY_INTS];
extern int dbv[DB_CAPACITY];
extern int DBSIZE;

// Loads "prof.db" from the working folder; prints "ERROR: No database!" and
// ends the process (status 2) when it can't be opened.
void get_database();

// Loads entries from an open stream into database, dbv and DBSIZE; entries
// whose digit value isn't 0 to 9 are skipped.  Returns DBSIZE.
int load_database(std::FILE* f);

// Digit of the single nearest entry; with several at the smallest distance,
// prints the tie report and returns the digit with most votes, -1 on a draw.
int search_db(int* code);

// Positions 0 to 47 in which the two codes differ.
int bdiff(int* code, int* entry);

#endif

#!/usr/bin/python3
# Reads a DBC file with canmatrix and prints what it found, one line a message or
# signal, so a test can compare it with what the writer meant:
#   M <arbitration id> <extended 0/1> <name> <size>
#   S <message name> <signal name> <start bit as written in the file> <size> <little endian 0/1> <signed 0/1> <factor> <offset> <unit>
#   V <message name> <signal name> <value>=<text>;...
import sys
import canmatrix.formats

dbs = canmatrix.formats.loadp(sys.argv[1], import_type="dbc", dbcImportEncoding="cp1252")
db = dbs[""] if "" in dbs else list(dbs.values())[0]
for f in sorted(db.frames, key=lambda f: f.arbitration_id.id):
    print("M %d %d %s %d" % (f.arbitration_id.id, 1 if f.arbitration_id.extended else 0, f.name, f.size))
    for s in f.signals:
        print("S %s %s %d %d %d %d %s %s %s" % (f.name, s.name, s.get_startbit(bit_numbering=1, start_little=False),
              s.size, 1 if s.is_little_endian else 0, 1 if s.is_signed else 0,
              str(float(s.factor)), str(float(s.offset)), s.unit))
        if s.values:
            print("V %s %s %s" % (f.name, s.name, ";".join("%s=%s" % (k, v) for k, v in sorted(s.values.items(), key=lambda kv: int(kv[0])))))

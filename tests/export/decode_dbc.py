#!/usr/bin/python3
# Decodes CAN frames with a DBC file through canmatrix, as another tool would:
#   decode_dbc.py <file.dbc> <frames>
# <frames>: one frame a line, "<identifier in hexadecimal> <extended 0/1> <data bytes in hexadecimal>".
# Prints, for each frame:
#   S <message name> <signal name> <physical value>   one line a signal of a message the file describes
#   N <identifier>                                     a frame the file does not describe
#   E <message name> <why>                             a frame the file describes but cannot decode
import sys
import canmatrix
import canmatrix.formats

dbs = canmatrix.formats.loadp(sys.argv[1], import_type="dbc", dbcImportEncoding="cp1252")
db = dbs[""] if "" in dbs else list(dbs.values())[0]
with open(sys.argv[2]) as frames:
    for line in frames:
        parts = line.split()
        if len(parts) < 2:
            continue
        ident, extended = int(parts[0], 16), parts[1] == "1"
        data = bytes.fromhex(parts[2]) if len(parts) > 2 else b""
        frame = db.frame_by_id(canmatrix.ArbitrationId(id=ident, extended=extended))
        if frame is None:
            print("N %X" % ident)
            continue
        try:
            decoded = frame.decode(data)
        except Exception as e:
            print("E %s %s" % (frame.name, str(e).replace("\n", " ")))
            continue
        for name, signal in decoded.items():
            print("S %s %s %s" % (frame.name, name, signal.phys_value))

// A ZModem caller built on npm's zmodem2, on its standard input and output.
//
//   node zmodem2_peer.js send FILE...
//       Uploads: sends each FILE to the other side, in order, then ends the
//       session. zmodem2 offers no date and cuts 8 KB subpackets.
//   node zmodem2_peer.js receive [--session-per-file] DIR
//       Downloads: saves every file received into DIR under the name offered.
//       zmodem2 takes one session per batch; with --session-per-file a sender
//       that starts a new session for each file (ZRQINIT again) is met by a
//       fresh receiver instead of silence.
//
// Exits 0 when the session ended normally, 1 on a failure (reported on
// stderr), 2 on a bad command line. Uses only the library's public API: the
// Sender and Receiver objects, fed with feedIncoming and drained with
// drainOutgoing / drainFile, and their events (SenderEvent, ReceiverEvent).
'use strict'
const fs = require('fs')
const path = require('path')
const { Sender, SenderEvent, Receiver, ReceiverEvent } = require('zmodem2')

function Usage () {
  process.stderr.write('usage: zmodem2_peer.js send FILE...\n' +
                       '       zmodem2_peer.js receive [--session-per-file] DIR\n')
  process.exit(2)
}

function Fail (Error) {
  process.stderr.write('zmodem2_peer: ' + (Error && Error.stack ? Error.stack : Error) + '\n')
  process.exit(1)
}

function Flush (Machine) {
  for (;;) {
    const Out = Machine.drainOutgoing()
    if (!Out || Out.length === 0) return
    fs.writeSync(1, Out)
  }
}

// Feeds Bytes to the machine that Current() returns, handing it each time
// what it has not yet taken; Step runs between feeds.
function FeedAll (Current, Bytes, Step) {
  let At = 0
  for (let Stalled = 0; At < Bytes.length && Stalled < 2;) {
    const Taken = Current().feedIncoming(Bytes.subarray(At))
    At += Taken
    Stalled = Taken === 0 ? Stalled + 1 : 0
    Step()
  }
}

function Send (Files) {
  if (Files.length === 0) Usage()
  const Machine = new Sender()
  let Index = 0
  let Data = fs.readFileSync(Files[0])
  Machine.startFile(path.basename(Files[0]), Data.length)
  const Step = () => {
    for (;;) {
      Flush(Machine)
      const Request = Machine.pollFile()
      if (Request) {
        Machine.feedFile(Data.subarray(Request.offset, Request.offset + Request.len))
        continue
      }
      const Event = Machine.pollEvent()
      if (Event === null) return
      if (Event === SenderEvent.FileComplete) {
        if (++Index < Files.length) {
          Data = fs.readFileSync(Files[Index])
          Machine.startFile(path.basename(Files[Index]), Data.length)
        } else {
          Machine.finishSession()
        }
      } else if (Event === SenderEvent.SessionComplete) {
        Flush(Machine)
        process.exit(0)
      }
    }
  }
  Step()
  process.stdin.on('data', (Chunk) => {
    try { FeedAll(() => Machine, Chunk, Step) } catch (Error) { Fail(Error) }
  })
  process.stdin.on('end', () => Fail('the line closed'))
}

// A new session: ZPAD ZPAD ZDLE "B" and the hex frame type 00 (ZRQINIT).
const NewSession = Buffer.from('**\x18B00', 'latin1')

function Receive (Args) {
  const PerFile = Args[0] === '--session-per-file'
  const Directory = Args[PerFile ? 1 : 0]
  if (!Directory) Usage()
  let Machine = new Receiver()
  let Output = -1
  let FilesDone = 0
  const Step = () => {
    for (;;) {
      Flush(Machine)
      const Data = Machine.drainFile()
      if (Data && Data.length > 0 && Output >= 0) fs.writeSync(Output, Data)
      const Event = Machine.pollEvent()
      if (Event === null) {
        if (Data && Data.length > 0) continue
        return
      }
      if (Event === ReceiverEvent.FileStart) {
        Output = fs.openSync(path.join(Directory, path.basename(Machine.getFileName())), 'w')
      } else if (Event === ReceiverEvent.FileComplete) {
        fs.closeSync(Output)
        Output = -1
        ++FilesDone
      } else if (Event === ReceiverEvent.SessionComplete) {
        Flush(Machine)
        process.exit(0)
      }
    }
  }
  Flush(Machine)
  process.stdin.on('data', (Chunk) => {
    try {
      const Start = PerFile && FilesDone > 0 && Output < 0 ? Chunk.indexOf(NewSession) : -1
      if (Start >= 0) {
        FeedAll(() => Machine, Chunk.subarray(0, Start), Step)
        Machine = new Receiver()
        FilesDone = 0
        Flush(Machine)
        Chunk = Chunk.subarray(Start)
      }
      FeedAll(() => Machine, Chunk, Step)
    } catch (Error) { Fail(Error) }
  })
  process.stdin.on('end', () => Fail('the line closed'))
}

const Mode = process.argv[2]
if (Mode === 'send') Send(process.argv.slice(3))
else if (Mode === 'receive') Receive(process.argv.slice(3))
else Usage()

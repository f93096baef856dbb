// A ZModem caller built on npm's zmodem.js, on its standard input and output.
//
//   node zmodemjs_peer.js send [--chunk N] [--no-mtime] FILE...
//       Uploads: offers each FILE to the other side, in order. Each file is
//       handed to zmodem.js whole (it then cuts subpackets of up to 8 KB), or
//       in pieces of N bytes with --chunk N. --no-mtime offers the files
//       without a date, as browsers often do.
//   node zmodemjs_peer.js receive [--session-per-file] [--offers LIST] DIR
//       Downloads: accepts every file offered and saves it into DIR under the
//       name offered. zmodem.js takes one session per batch; with
//       --session-per-file a sender that starts a new session for each file
//       (ZRQINIT again) gets a fresh session instead of an error. --offers
//       appends to LIST one line of JSON per offer: the details zmodem.js read
//       from it (name, size, mtime in seconds, mode, serial, files_remaining,
//       bytes_remaining).
//
// Exits 0 when the session ended normally, 1 on a failure (reported on
// stderr), 2 on a bad command line. Uses only the library's public API:
// Zmodem.Sentry, detection.confirm(), session.send_offer / on("offer"),
// xfer.send / end / accept, session.close() / start().
'use strict'
const fs = require('fs')
const path = require('path')
const Zmodem = require('zmodem.js')

function Usage () {
  process.stderr.write('usage: zmodemjs_peer.js send [--chunk N] [--no-mtime] FILE...\n' +
                       '       zmodemjs_peer.js receive [--session-per-file] [--offers LIST] DIR\n')
  process.exit(2)
}

function Fail (Error) {
  process.stderr.write('zmodemjs_peer: ' + (Error && Error.stack ? Error.stack : Error) + '\n')
  process.exit(1)
}

function WriteLine (Octets) { fs.writeSync(1, Buffer.from(Octets)) }

// Feeds standard input to the sentry that OnInput returns; OnEnd on end of input.
function ReadLine (OnInput, OnEnd) {
  process.stdin.on('data', (Chunk) => {
    try { OnInput(Chunk) } catch (Error) { Fail(Error) }
  })
  process.stdin.on('end', OnEnd)
}

function MakeSentry (OnSession) {
  return new Zmodem.Sentry({
    to_terminal () {},
    sender: WriteLine,
    on_detect (Detection) { OnSession(Detection.confirm()) },
    on_retract () {}
  })
}

async function SendFiles (Session, Files, Chunk, WithTime) {
  let BytesLeft = Files.reduce((Sum, F) => Sum + fs.statSync(F).size, 0)
  for (let I = 0; I < Files.length; ++I) {
    const Data = fs.readFileSync(Files[I])
    const Offer = {
      name: path.basename(Files[I]),
      size: Data.length,
      files_remaining: Files.length - I,
      bytes_remaining: BytesLeft
    }
    if (WithTime) Offer.mtime = fs.statSync(Files[I]).mtime
    BytesLeft -= Data.length
    const Xfer = await Session.send_offer(Offer)
    if (!Xfer) continue // skipped by the receiver
    const Size = Chunk > 0 ? Chunk : Math.max(Data.length, 1)
    let At = 0
    for (; At + Size < Data.length; At += Size) Xfer.send(Data.subarray(At, At + Size))
    await Xfer.end(Data.subarray(At))
  }
  await Session.close()
}

function Send (Args) {
  let Chunk = 0
  let WithTime = true
  const Files = []
  for (let I = 0; I < Args.length; ++I) {
    if (Args[I] === '--chunk') Chunk = Number(Args[++I])
    else if (Args[I] === '--no-mtime') WithTime = false
    else Files.push(Args[I])
  }
  if (Files.length === 0 || !(Chunk >= 0)) Usage()
  let Done = false
  const Sentry = MakeSentry((Session) => {
    if (Session.type !== 'send') Fail('the other side is not a receiver')
    SendFiles(Session, Files, Chunk, WithTime).then(() => { Done = true; process.exit(0) }, Fail)
  })
  ReadLine((Chunk) => Sentry.consume(Chunk), () => { if (!Done) Fail('the line closed') })
}

// The details of an offer as one line of JSON, the date in seconds.
function OfferLine (Details) {
  const Line = Object.assign({}, Details)
  if (Line.mtime instanceof Date) Line.mtime = Math.round(Line.mtime.getTime() / 1000)
  return JSON.stringify(Line) + '\n'
}

function Receive (Args) {
  let PerFile = false
  let Offers = ''
  let Directory = ''
  for (let I = 0; I < Args.length; ++I) {
    if (Args[I] === '--session-per-file') PerFile = true
    else if (Args[I] === '--offers') Offers = Args[++I]
    else Directory = Args[I]
  }
  if (!Directory) Usage()
  let Ended = false
  const OnSession = (Session) => {
    if (Session.type !== 'receive') Fail('the other side is not a sender')
    Session.on('offer', (Xfer) => {
      if (Offers) fs.appendFileSync(Offers, OfferLine(Xfer.get_details()))
      const Pieces = []
      Xfer.on('input', (Octets) => Pieces.push(Buffer.from(Octets)))
      Xfer.accept().then(() => {
        const Name = path.basename(Xfer.get_details().name)
        fs.writeFileSync(path.join(Directory, Name), Buffer.concat(Pieces))
      }, Fail)
    })
    Session.on('session_end', () => { Ended = true })
    Session.start()
  }
  let Sentry = MakeSentry(OnSession)
  ReadLine((Chunk) => {
    try {
      Sentry.consume(Chunk)
    } catch (Error) {
      if (!PerFile) throw Error
      Sentry = MakeSentry(OnSession) // the sender began a new session
      Sentry.consume(Chunk)
    }
    if (Ended) process.exit(0)
  }, () => process.exit(Ended ? 0 : 1))
}

const Mode = process.argv[2]
if (Mode === 'send') Send(process.argv.slice(3))
else if (Mode === 'receive') Receive(process.argv.slice(3))
else Usage()

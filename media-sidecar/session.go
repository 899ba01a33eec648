package main

import (
	"errors"
	"io"
	"log"
	"math/rand/v2"
	"slices"
	"strings"
	"sync/atomic"
	"time"

	"github.com/livekit/protocol/livekit"
	lksdk "github.com/livekit/server-sdk-go/v2"
	"github.com/pion/webrtc/v4"
	"github.com/pion/webrtc/v4/pkg/media"
)

const (
	statsInterval = 2 * time.Second
	// Frames waiting for the host's playback; past this (two seconds of audio from five speakers) the
	// host is stuck and newer audio is worth more than older.
	playbackQueue = 500
	// A pause in the capture stream longer than this is a gap (mute, a device switch), not jitter: the
	// timestamps jump over it so the far end does not squeeze it out of time.
	captureGap = 200 * time.Millisecond
	leaveWait  = 2 * time.Second
)

type exitRequest struct {
	code       int
	reason     string
	fromServer bool // the room is already gone: no leave to send
}

type joinResult struct {
	room       *lksdk.Room
	track      *lksdk.LocalTrack
	pub        *lksdk.LocalTrackPublication
	err        error
	publishErr error
}

// sidecar is one call. The main loop (run) owns the room and everything the host has been told; the
// SDK's callbacks, which arrive on goroutines of their own, only hand work to it.
type sidecar struct {
	ev     *emitter
	redact *redactor

	// Shared with the capture loop and the SDK's callbacks.
	track atomic.Pointer[lksdk.LocalTrack]
	muted atomic.Bool
	// While the SDK rejoins, it empties the room and fills it again; the host hears about the
	// difference only once it is back.
	reconnecting atomic.Bool

	sentPackets, sentBytes, recvPackets, recvBytes, dropped atomic.Int64

	exit     chan exitRequest
	notes    chan func()
	poke     chan struct{}
	playback chan []byte
	quit     chan struct{}

	// Main loop only.
	room      *lksdk.Room
	pub       *lksdk.LocalTrackPublication
	joining   bool
	joined    bool
	known     map[string]participant
	requested map[string]bool // microphone tracks we asked the server for
}

func newSidecar(ev *emitter, redact *redactor) *sidecar {
	s := &sidecar{
		ev:        ev,
		redact:    redact,
		exit:      make(chan exitRequest, 4),
		notes:     make(chan func(), 64),
		poke:      make(chan struct{}, 1),
		playback:  make(chan []byte, playbackQueue),
		quit:      make(chan struct{}),
		known:     map[string]participant{},
		requested: map[string]bool{},
	}
	ev.broken = func(error) { s.requestExit(exitRequest{code: 1, reason: "the host stopped reading events"}) }
	return s
}

func (s *sidecar) requestExit(r exitRequest) {
	select {
	case s.exit <- r:
	default: // an exit is already on its way
	}
}

// note runs f on the main loop.
func (s *sidecar) note(f func()) {
	select {
	case s.notes <- f:
	case <-s.quit:
	}
}

// changed tells the main loop to compare the room with what the host knows.
func (s *sidecar) changed() {
	select {
	case s.poke <- struct{}{}:
	default:
	}
}

func (s *sidecar) run(control io.Reader, capture io.Reader, playback io.Writer) int {
	stop := stopSignals()
	commands := make(chan any)
	go s.readControl(control, commands)
	go s.captureLoop(capture)
	go s.playbackLoop(playback)
	joined := make(chan joinResult, 1)
	tick := time.NewTicker(statsInterval)
	defer tick.Stop()

	for {
		select {
		case c, ok := <-commands:
			if !ok {
				return s.finish(exitRequest{code: 0, reason: "the host closed the control stream"})
			}
			if err, bad := c.(error); bad {
				s.ev.error(err.Error())
				continue
			}
			if r, done := s.handle(c.(command), joined); done {
				return s.finish(r)
			}
		case r := <-joined:
			if r.err != nil {
				msg := s.redact.cleanString(r.err.Error())
				s.ev.error("could not join the call: " + msg)
				return s.finish(exitRequest{code: 1, reason: "join failed: " + msg})
			}
			s.enter(r)
		case f := <-s.notes:
			f()
		case <-s.poke:
			s.reconcile()
		case <-tick.C:
			if s.joined {
				s.reconcile() // names change without a callback of their own
				s.ev.emit(statsEvent{Event: "stats", SentPackets: s.sentPackets.Load(), SentBytes: s.sentBytes.Load(),
					RecvPackets: s.recvPackets.Load(), RecvBytes: s.recvBytes.Load()})
			}
		case r := <-s.exit:
			return s.finish(r)
		case sig := <-stop:
			return s.finish(exitRequest{code: 0, reason: "stopped by " + sig.String()})
		}
	}
}

// handle carries out one control command; done says the sidecar should stop.
func (s *sidecar) handle(c command, joined chan<- joinResult) (exitRequest, bool) {
	switch c.Op {
	case "join":
		if s.joining || s.joined {
			s.ev.error("already in a call: start another qelt-media for another call")
			return exitRequest{}, false
		}
		s.joining = true
		s.muted.Store(c.Muted)
		s.redact.set(c.Token)
		s.ev.state("connecting", "")
		go s.join(c, joined)
	case "mute":
		s.muted.Store(c.Muted)
		if s.pub != nil {
			s.pub.SetMuted(c.Muted)
		}
	case "leave":
		return exitRequest{code: 0, reason: "left the call"}, true
	}
	return exitRequest{}, false
}

func (s *sidecar) join(c command, done chan<- joinResult) {
	var r joinResult
	r.room, r.err = lksdk.ConnectToRoomWithToken(c.URL, c.Token, s.callbacks(), lksdk.WithAutoSubscribe(false))
	if r.err == nil {
		r.track, r.pub, r.publishErr = publishMicrophone(r.room)
		if r.pub != nil {
			r.pub.SetMuted(s.muted.Load())
		}
	}
	select {
	case done <- r:
	case <-s.quit:
		if r.room != nil {
			r.room.Disconnect()
		}
	}
}

func publishMicrophone(room *lksdk.Room) (*lksdk.LocalTrack, *lksdk.LocalTrackPublication, error) {
	track, err := lksdk.NewLocalSampleTrack(webrtc.RTPCodecCapability{MimeType: webrtc.MimeTypeOpus, ClockRate: 48000, Channels: 2})
	if err != nil {
		return nil, nil, err
	}
	pub, err := room.LocalParticipant.PublishTrack(track, &lksdk.TrackPublicationOptions{
		Name: "microphone", Source: livekit.TrackSource_MICROPHONE,
	})
	if err != nil {
		return nil, nil, err
	}
	return track, pub, nil
}

// enter takes over a joined room and tells the host who is there.
func (s *sidecar) enter(r joinResult) {
	s.room, s.joining, s.joined = r.room, false, true
	if r.publishErr == nil {
		s.pub = r.pub
		r.pub.SetMuted(s.muted.Load()) // a mute that came during the join
		s.track.Store(r.track)
	}
	s.ev.state("connected", "")
	remotes := s.remoteSnapshot()
	list := make([]participant, 0, len(remotes))
	for _, p := range remotes {
		list = append(list, p)
		s.known[p.Identity] = p
	}
	slices.SortFunc(list, func(a, b participant) int { return strings.Compare(a.Identity, b.Identity) })
	s.ev.emit(joinedEvent{Event: "joined", Room: s.room.Name(), Local: describe(s.room.LocalParticipant), Participants: list})
	if r.publishErr != nil {
		// After "joined": the call goes on, listen-only, and the host can say why nobody hears us.
		s.ev.error("could not publish the microphone: " + s.redact.cleanString(r.publishErr.Error()))
	}
}

func (s *sidecar) remoteSnapshot() map[string]participant {
	out := map[string]participant{}
	for _, rp := range s.room.GetRemoteParticipants() {
		out[rp.Identity()] = describe(rp)
		s.subscribeMicrophone(rp)
	}
	return out
}

// reconcile reports the difference between the room and what the host was last told.
func (s *sidecar) reconcile() {
	if !s.joined || s.reconnecting.Load() {
		return
	}
	now := s.remoteSnapshot()
	ids := make([]string, 0, len(now))
	for id := range now {
		ids = append(ids, id)
	}
	slices.Sort(ids)
	for _, id := range ids {
		p := now[id]
		if old, ok := s.known[id]; !ok {
			s.ev.emit(participantEvent{Event: "participant-joined", Participant: p})
		} else if !old.sameForHost(p) {
			s.ev.emit(participantEvent{Event: "participant-updated", Participant: p})
		}
	}
	gone := make([]string, 0)
	for id := range s.known {
		if _, ok := now[id]; !ok {
			gone = append(gone, id)
		}
	}
	slices.Sort(gone)
	for _, id := range gone {
		s.ev.emit(leftEvent{Event: "participant-left", Identity: id})
	}
	s.known = now
}

// subscribeMicrophone asks for a participant's microphone only: the sidecar has no use for video, and
// auto-subscribing would pull every camera through it.
func (s *sidecar) subscribeMicrophone(rp *lksdk.RemoteParticipant) {
	for _, pub := range rp.TrackPublications() {
		rpub, ok := pub.(*lksdk.RemoteTrackPublication)
		if !ok || !isMicrophone(rpub) || s.requested[rpub.SID()] || rpub.SID() == "" {
			continue
		}
		if err := rpub.SetSubscribed(true); err != nil {
			log.Printf("subscribing to %s's microphone failed: %v", rp.Identity(), err)
			continue
		}
		s.requested[rpub.SID()] = true
	}
}

func isMicrophone(pub lksdk.TrackPublication) bool {
	return pub.Kind() == lksdk.TrackKindAudio &&
		(pub.Source() == livekit.TrackSource_MICROPHONE || pub.Source() == livekit.TrackSource_UNKNOWN)
}

func describe(p lksdk.Participant) participant {
	mic := p.GetTrackPublication(livekit.TrackSource_MICROPHONE)
	return participant{
		Identity: p.Identity(),
		Name:     p.Name(),
		Metadata: p.Metadata(),
		Muted:    mic == nil || mic.IsMuted(),
		Speaking: p.IsSpeaking(),
	}
}

func (s *sidecar) callbacks() *lksdk.RoomCallback {
	cb := lksdk.NewRoomCallback()
	changed := func(lksdk.TrackPublication, lksdk.Participant) { s.changed() }
	cb.OnParticipantConnected = func(*lksdk.RemoteParticipant) { s.changed() }
	cb.OnParticipantDisconnected = func(*lksdk.RemoteParticipant) { s.changed() }
	cb.OnTrackMuted = changed
	cb.OnTrackUnmuted = changed
	cb.OnMetadataChanged = func(string, lksdk.Participant) { s.changed() }
	cb.OnTrackPublished = func(*lksdk.RemoteTrackPublication, *lksdk.RemoteParticipant) { s.changed() }
	cb.OnTrackUnpublished = func(*lksdk.RemoteTrackPublication, *lksdk.RemoteParticipant) { s.changed() }
	cb.OnTrackSubscribed = s.forward
	cb.OnActiveSpeakersChanged = func(speakers []lksdk.Participant) {
		ids := make([]string, 0, len(speakers))
		for _, p := range speakers {
			ids = append(ids, p.Identity())
		}
		s.note(func() {
			if s.joined {
				s.ev.emit(speakersEvent{Event: "speakers", Identities: ids})
			}
		})
	}
	cb.OnReconnecting = func() {
		s.reconnecting.Store(true)
		s.note(func() {
			if s.joined {
				s.ev.state("reconnecting", "")
			}
		})
	}
	cb.OnReconnected = func() {
		s.note(func() {
			s.reconnecting.Store(false)
			if s.joined {
				// After a full rejoin the server has forgotten our subscriptions.
				s.requested = map[string]bool{}
				s.ev.state("connected", "")
				s.reconcile()
			}
		})
	}
	cb.OnDisconnectedWithReason = func(reason lksdk.DisconnectionReason) {
		s.requestExit(exitRequest{code: 1, reason: "disconnected by the server: " + string(reason), fromServer: true})
	}
	return cb
}

// forward hands every packet of a remote microphone to the host.
func (s *sidecar) forward(track *webrtc.TrackRemote, pub *lksdk.RemoteTrackPublication, rp *lksdk.RemoteParticipant) {
	if !isMicrophone(pub) {
		return
	}
	identity := rp.Identity()
	if !strings.EqualFold(track.Codec().MimeType, webrtc.MimeTypeOpus) {
		log.Printf("not forwarding %s's microphone: codec %s", identity, track.Codec().MimeType)
		return
	}
	if _, err := appendPlaybackFrame(nil, identity, nil); err != nil {
		s.note(func() { s.ev.error("cannot play " + truncate(identity, 40) + ": " + err.Error()) })
		return
	}
	go func() {
		for {
			pkt, _, err := track.ReadRTP()
			if err != nil {
				return
			}
			if len(pkt.Payload) == 0 {
				continue
			}
			frame, err := appendPlaybackFrame(make([]byte, 0, 5+len(identity)+len(pkt.Payload)), identity, pkt.Payload)
			if err != nil {
				continue
			}
			s.recvPackets.Add(1)
			s.recvBytes.Add(int64(len(pkt.Payload)))
			select {
			case s.playback <- frame:
			default:
				s.dropped.Add(1)
			}
		}
	}()
}

func (s *sidecar) playbackLoop(w io.Writer) {
	for {
		select {
		case frame := <-s.playback:
			if _, err := w.Write(frame); err != nil {
				s.requestExit(exitRequest{code: 1, reason: "the playback stream closed"})
				return
			}
		case <-s.quit:
			return
		}
	}
}

// captureLoop publishes the host's microphone packets, dropping them before the join and while muted.
func (s *sidecar) captureLoop(r io.Reader) {
	buf := make([]byte, 0, 4096)
	nextTS := rand.Uint32()>>1 | 1 // 0 means "no timestamp" to the SDK
	var last time.Time
	var lastDuration time.Duration
	for {
		f, err := readCaptureFrame(r, buf)
		if err != nil {
			reason := "the capture stream closed"
			if !errors.Is(err, io.EOF) {
				reason = "the capture stream broke: " + err.Error()
				s.note(func() { s.ev.error(reason) })
			}
			s.requestExit(exitRequest{code: 1, reason: reason})
			return
		}
		buf = f.Packet[:0]
		track := s.track.Load()
		if track == nil || s.muted.Load() {
			continue
		}
		duration, err := opusDuration(f.Packet)
		if err != nil {
			duration = 20 * time.Millisecond
		}
		now := time.Now()
		if gap := now.Sub(last); !last.IsZero() && gap > captureGap {
			nextTS += uint32((gap - lastDuration).Seconds() * 48000)
		}
		if nextTS == 0 {
			nextTS = 1
		}
		var opts *lksdk.SampleWriteOptions
		if f.HasLevel {
			level := f.Level
			opts = &lksdk.SampleWriteOptions{AudioLevel: &level}
		}
		err = track.WriteSample(media.Sample{Data: f.Packet, Duration: duration, PacketTimestamp: nextTS}, opts)
		nextTS += uint32(duration.Seconds() * 48000)
		last, lastDuration = now, duration
		if err == nil {
			s.sentPackets.Add(1)
			s.sentBytes.Add(int64(len(f.Packet)))
		}
	}
}

// finish leaves the room (unless the server already closed it) and sends the last event.
func (s *sidecar) finish(r exitRequest) int {
	if s.room != nil && r.fromServer {
		// The SDK's own reason folds most of the server's into "other reasons".
		if why := s.room.DisconnectReason(); why != livekit.DisconnectReason_UNKNOWN_REASON {
			r.reason = "disconnected by the server: " + strings.ToLower(strings.ReplaceAll(why.String(), "_", " "))
		}
	}
	if s.room != nil && !r.fromServer {
		left := make(chan struct{})
		go func() { s.room.Disconnect(); close(left) }()
		select {
		case <-left:
		case <-time.After(leaveWait):
			log.Printf("leaving the room took longer than %v; exiting anyway", leaveWait)
		}
	}
	if n := s.dropped.Load(); n > 0 {
		log.Printf("%d playback frames dropped because the host read them too slowly", n)
	}
	s.ev.state("disconnected", r.reason)
	close(s.quit)
	return r.code
}

// readControl turns control lines into commands (or errors to report) until the stream ends.
func (s *sidecar) readControl(r io.Reader, out chan<- any) {
	defer close(out)
	lines := newLineReader(r)
	for {
		line, err := lines.next()
		if errors.Is(err, errLineTooLong) {
			if !s.send(out, err) {
				return
			}
			continue
		}
		if err != nil {
			if !errors.Is(err, io.EOF) {
				log.Printf("reading control: %v", err)
			}
			return
		}
		if len(strings.TrimSpace(string(line))) == 0 {
			continue
		}
		var item any
		if item, err = parseCommand(line); err != nil {
			item = err
		}
		if !s.send(out, item) {
			return
		}
	}
}

func (s *sidecar) send(out chan<- any, item any) bool {
	select {
	case out <- item:
		return true
	case <-s.quit:
		return false
	}
}

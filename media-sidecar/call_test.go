package main

import (
	"bytes"
	"context"
	"crypto/rand"
	"encoding/base64"
	"encoding/hex"
	"fmt"
	"io"
	"net"
	"net/http"
	"os"
	"os/exec"
	"path/filepath"
	"strings"
	"testing"
	"time"

	"github.com/livekit/protocol/auth"
	"github.com/livekit/protocol/livekit"
	lksdk "github.com/livekit/server-sdk-go/v2"
)

// liveKit is a private LiveKit server on loopback with a key and secret made for this run.
type liveKit struct {
	t                *testing.T
	url, key, secret string
	port             int
	config           string
	logs             bytes.Buffer
	cmd              *exec.Cmd
	exited           chan struct{}
}

func liveKitBinary() string {
	if bin := os.Getenv("LIVEKIT_SERVER_BIN"); bin != "" {
		return bin
	}
	return filepath.Join("..", "build", "tools", "livekit", "livekit-server")
}

func freePort(t *testing.T, network string) int {
	t.Helper()
	if network == "udp" {
		c, err := net.ListenPacket("udp4", "127.0.0.1:0")
		if err != nil {
			t.Fatal(err)
		}
		defer c.Close()
		return c.LocalAddr().(*net.UDPAddr).Port
	}
	l, err := net.Listen("tcp4", "127.0.0.1:0")
	if err != nil {
		t.Fatal(err)
	}
	defer l.Close()
	return l.Addr().(*net.TCPAddr).Port
}

func randomText(n int) string {
	b := make([]byte, n)
	if _, err := rand.Read(b); err != nil {
		panic(err)
	}
	return hex.EncodeToString(b)
}

func startLiveKit(t *testing.T) *liveKit {
	t.Helper()
	if _, err := os.Stat(liveKitBinary()); err != nil {
		t.Skipf("the LiveKit server is not built (%s): run scripts/setup to build it; skipping the call tests", liveKitBinary())
	}
	port, udp := freePort(t, "tcp"), freePort(t, "udp")
	secret := make([]byte, 32)
	if _, err := rand.Read(secret); err != nil {
		t.Fatal(err)
	}
	lk := &liveKit{t: t, url: fmt.Sprintf("ws://127.0.0.1:%d", port), port: port, key: "qelt_" + randomText(6),
		secret: base64.RawURLEncoding.EncodeToString(secret)}
	// The secret goes through a private file, not the command line other users can read.
	lk.config = filepath.Join(t.TempDir(), "livekit.yaml") // the folder is 0700
	yaml := fmt.Sprintf(`port: %d
bind_addresses: ["127.0.0.1"]
rtc: {tcp_port: 0, udp_port: %d, use_external_ip: false, enable_loopback_candidate: true, node_ip: 127.0.0.1, ips: {includes: ["127.0.0.1/32"]}}
keys: {%s: %s}
room: {auto_create: true, empty_timeout: 30, departure_timeout: 30}
logging: {level: warn}
`, port, udp, lk.key, lk.secret)
	if err := os.WriteFile(lk.config, []byte(yaml), 0o600); err != nil {
		t.Fatal(err)
	}
	t.Cleanup(func() {
		lk.stop()
		if t.Failed() {
			t.Logf("LiveKit server log:\n%s", lk.logs.String())
		}
	})
	lk.start()
	return lk
}

// start runs the server (again, on the same ports) and waits until it answers.
func (lk *liveKit) start() {
	t := lk.t
	t.Helper()
	lk.cmd = exec.Command(liveKitBinary(), "--config", lk.config)
	lk.cmd.Stdout, lk.cmd.Stderr = io.Discard, &lk.logs
	if err := lk.cmd.Start(); err != nil {
		t.Fatal(err)
	}
	exited := make(chan struct{})
	lk.exited = exited
	go func() { lk.cmd.Wait(); close(exited) }()
	deadline := time.Now().Add(20 * time.Second)
	for {
		res, err := http.Get(fmt.Sprintf("http://127.0.0.1:%d/", lk.port))
		if err == nil {
			res.Body.Close()
			if res.StatusCode == http.StatusOK {
				return
			}
		}
		select {
		case <-exited:
			t.Fatalf("the LiveKit server stopped at start")
		case <-time.After(100 * time.Millisecond):
		}
		if time.Now().After(deadline) {
			t.Fatalf("the LiveKit server did not answer in time")
		}
	}
}

func (lk *liveKit) stop() {
	if lk.cmd != nil && lk.cmd.Process != nil {
		lk.cmd.Process.Kill()
		<-lk.exited
	}
}

func (lk *liveKit) deleteRoom(room string) {
	lk.t.Helper()
	rooms := lksdk.NewRoomServiceClient(fmt.Sprintf("http://127.0.0.1:%d", lk.port), lk.key, lk.secret)
	if _, err := rooms.DeleteRoom(context.Background(), &livekit.DeleteRoomRequest{Room: room}); err != nil {
		lk.t.Fatal(err)
	}
}

func (lk *liveKit) token(t *testing.T, room, identity, name string) string {
	return mintToken(t, lk.key, lk.secret, room, identity, name)
}

func mintToken(t *testing.T, key, secret, room, identity, name string) string {
	t.Helper()
	jwt, err := auth.NewAccessToken(key, secret).
		SetVideoGrant(&auth.VideoGrant{RoomJoin: true, Room: room}).
		SetIdentity(identity).SetName(name).SetValidFor(10 * time.Minute).ToJWT()
	if err != nil {
		t.Fatal(err)
	}
	return jwt
}

func (c *child) join(lk *liveKit, room, identity, name string, muted bool) {
	c.t.Helper()
	c.send(fmt.Sprintf(`{"op":"join","url":%q,"token":%q,"muted":%t}`, lk.url, lk.token(c.t, room, identity, name), muted))
}

// fixtureFrames reads the committed Opus packets of a 1 s 440 Hz tone (20 ms each, made with opusenc).
func fixtureFrames(t *testing.T) [][]byte {
	t.Helper()
	data, err := os.ReadFile(filepath.Join("testdata", "tone-440hz.frames"))
	if err != nil {
		t.Fatal(err)
	}
	var frames [][]byte
	r := bytes.NewReader(data)
	for {
		f, err := readCaptureFrame(r, nil)
		if err == io.EOF {
			return frames
		}
		if err != nil {
			t.Fatal(err)
		}
		frames = append(frames, f.Packet)
	}
}

// talk feeds the fixture into the sidecar's capture stream in real time, marked loud, until the test ends.
func (c *child) talk(frames [][]byte) {
	done := make(chan struct{})
	c.t.Cleanup(func() { close(done) })
	go func() {
		tick := time.NewTicker(20 * time.Millisecond)
		defer tick.Stop()
		for i := 0; ; i++ {
			select {
			case <-done:
				return
			case <-tick.C:
			}
			f := frames[i%len(frames)]
			frame := append([]byte{0x80 | 10, 0, byte(len(f) >> 8), byte(len(f))}, f...)
			if _, err := c.capture.Write(frame); err != nil {
				return
			}
		}
	}()
}

// audioFrom counts the packets from identity that carry the fixture's audio. The server adds Opus
// silence frames of its own around a mute; those are not the sender's microphone.
func (c *child) audioFrom(identity string, sent map[string]bool) int {
	c.mu.Lock()
	defer c.mu.Unlock()
	return c.countAudio(identity, sent)
}

// countAudio is audioFrom for callers that hold the lock (waitFor conditions).
func (c *child) countAudio(identity string, sent map[string]bool) int {
	n := 0
	for _, p := range c.received[identity] {
		if sent[string(p)] {
			n++
		}
	}
	return n
}

func fixtureSet(frames [][]byte) map[string]bool {
	sent := map[string]bool{}
	for _, f := range frames {
		sent[string(f)] = true
	}
	return sent
}

func participantOf(e event) event {
	p, _ := e["participant"].(map[string]any)
	return p
}

// Two sidecars in one room on the real server: each hears the other's packets under the right
// identity, sees who speaks, sees a mute, and a leave ends the process cleanly.
func TestTwoSidecarsCall(t *testing.T) {
	lk := startLiveKit(t)
	frames := fixtureFrames(t)
	sent := fixtureSet(frames)

	ann := startChild(t, "ann", true)
	ann.talk(frames)
	ann.join(lk, "chat-1", "101", "Ann", false)
	ann.waitEvent("connected", 20*time.Second, isState("connected"))
	joined := ann.waitEvent("joined", 5*time.Second, isEvent("joined"))
	if local := joined["local"].(map[string]any); local["identity"] != "101" || local["name"] != "Ann" || local["muted"] != false {
		t.Fatalf("ann's joined event: %v", joined)
	}
	if joined.str("room") != "chat-1" {
		t.Fatalf("room %q", joined.str("room"))
	}

	bob := startChild(t, "bob", true)
	bob.talk(frames)
	bob.join(lk, "chat-1", "102", "Bob", false)
	bobJoined := bob.waitEvent("joined", 20*time.Second, isEvent("joined"))
	if others := bobJoined["participants"].([]any); len(others) != 1 || others[0].(map[string]any)["identity"] != "101" {
		t.Fatalf("bob's joined event should list ann: %v", bobJoined)
	}
	ann.waitEvent("bob joining", 10*time.Second, func(e event) bool {
		return e.str("event") == "participant-joined" && participantOf(e).str("identity") == "102" && participantOf(e).str("name") == "Bob"
	})

	// Each hears the other, packets as sent, and nothing of its own.
	ann.waitFor("a second of bob's audio", 20*time.Second, func() bool { return ann.countAudio("102", sent) >= 50 })
	bob.waitFor("a second of ann's audio", 20*time.Second, func() bool { return bob.countAudio("101", sent) >= 50 })
	for _, c := range []*child{ann, bob} {
		c.mu.Lock()
		for identity := range c.received {
			if identity != "101" && identity != "102" || (identity == "101") == (c == ann) {
				t.Errorf("%s received packets from %q", c.name, identity)
			}
		}
		c.mu.Unlock()
	}

	// The server learns the level from the frames' header: both are heard speaking.
	ann.waitEvent("bob speaking", 10*time.Second, func(e event) bool {
		ids, _ := e["identities"].([]any)
		return e.str("event") == "speakers" && len(ids) > 0 && strings.Contains(fmt.Sprint(ids), "102")
	})
	stats := ann.waitEvent("stats with traffic", 10*time.Second, func(e event) bool {
		return e.str("event") == "stats" && e["sentPackets"].(float64) > 0 && e["recvPackets"].(float64) > 0
	})
	if stats["sentBytes"].(float64) <= 0 || stats["recvBytes"].(float64) <= 0 {
		t.Fatalf("stats: %v", stats)
	}

	// Muting shows on the other side and stops the packets, though the host keeps feeding frames.
	bob.send(`{"op":"mute","muted":true}`)
	ann.waitEvent("bob muted", 10*time.Second, func(e event) bool {
		return e.str("event") == "participant-updated" && participantOf(e).str("identity") == "102" && participantOf(e)["muted"] == true
	})
	time.Sleep(300 * time.Millisecond) // packets already on their way
	before := ann.audioFrom("102", sent)
	time.Sleep(time.Second)
	if after := ann.audioFrom("102", sent); after != before {
		t.Fatalf("ann still received %d packets of bob's audio while bob was muted", after-before)
	}
	bob.send(`{"op":"mute","muted":false}`)
	ann.waitEvent("bob unmuted", 10*time.Second, func(e event) bool {
		return e.str("event") == "participant-updated" && participantOf(e).str("identity") == "102" && participantOf(e)["muted"] == false
	})
	ann.waitFor("bob's audio again", 10*time.Second, func() bool { return ann.countAudio("102", sent) > before+10 })

	// The server restarts: both report reconnecting, rejoin on their own and hear each other again.
	lk.stop()
	lk.start()
	for _, c := range []*child{ann, bob} {
		c.waitEvent("reconnecting", 20*time.Second, isState("reconnecting"))
		c.waitFor("connected again", 60*time.Second, func() bool {
			last := c.events[len(c.events)-1]
			for i := len(c.events) - 1; i >= 0; i-- {
				if c.events[i].str("event") == "state" {
					last = c.events[i]
					break
				}
			}
			return last.str("state") == "connected"
		})
	}
	annHeard, bobHeard := ann.audioFrom("102", sent), bob.audioFrom("101", sent)
	ann.waitFor("bob's audio after the restart", 20*time.Second, func() bool { return ann.countAudio("102", sent) > annHeard+25 })
	bob.waitFor("ann's audio after the restart", 20*time.Second, func() bool { return bob.countAudio("101", sent) > bobHeard+25 })

	// The rejoin empties and refills the SDK's room; the host must not see bob leave and come back.
	ann.mu.Lock()
	joins, leaves := 0, 0
	for _, e := range ann.events {
		switch e.str("event") {
		case "participant-joined":
			joins++
		case "participant-left":
			leaves++
		}
	}
	ann.mu.Unlock()
	if joins != 1 || leaves != 0 {
		t.Errorf("through the restart ann was told of %d joins and %d leaves; want 1 and 0", joins, leaves)
	}

	// Leave: exit 0, a last disconnected state, and ann sees bob go.
	bob.send(`{"op":"leave"}`)
	code, last := bob.waitExit(10 * time.Second)
	if code != 0 || last.str("state") != "disconnected" || last.str("reason") != "left the call" {
		t.Fatalf("bob: exit %d, last event %v", code, last)
	}
	ann.waitEvent("bob leaving", 10*time.Second, func(e event) bool {
		return e.str("event") == "participant-left" && e.str("identity") == "102"
	})

	// The room is closed under ann (the call ended): she says why and exits.
	lk.deleteRoom("chat-1")
	code, last = ann.waitExit(20 * time.Second)
	if code != 1 || last.str("state") != "disconnected" || !strings.Contains(last.str("reason"), "room deleted") {
		t.Fatalf("ann: exit %d, last event %v", code, last)
	}
}

// Joining muted publishes a muted microphone: the other side hears nothing until the unmute.
func TestJoinMuted(t *testing.T) {
	lk := startLiveKit(t)
	frames := fixtureFrames(t)
	sent := fixtureSet(frames)
	ann := startChild(t, "ann", true)
	ann.join(lk, "chat-2", "101", "Ann", false)
	ann.waitEvent("joined", 20*time.Second, isEvent("joined"))

	bob := startChild(t, "bob", true)
	bob.talk(frames)
	bob.join(lk, "chat-2", "102", "Bob", true)
	joined := bob.waitEvent("joined", 20*time.Second, isEvent("joined"))
	if joined["local"].(map[string]any)["muted"] != true {
		t.Fatalf("bob joined muted but his local record says otherwise: %v", joined)
	}
	ann.waitEvent("bob joining", 10*time.Second, func(e event) bool {
		return e.str("event") == "participant-joined" && participantOf(e).str("identity") == "102"
	})
	time.Sleep(2 * time.Second)
	if n := ann.audioFrom("102", sent); n != 0 {
		t.Fatalf("ann received %d packets of audio from a muted bob", n)
	}
	// His microphone was published all along, only muted: unmuting needs no new track.
	bob.send(`{"op":"mute","muted":false}`)
	ann.waitEvent("bob unmuted", 10*time.Second, func(e event) bool {
		return e.str("event") == "participant-updated" && participantOf(e).str("identity") == "102" && participantOf(e)["muted"] == false
	})
	ann.waitFor("bob's audio", 10*time.Second, func() bool { return ann.countAudio("102", sent) > 10 })
	ann.control.Close()
	if code, _ := ann.waitExit(10 * time.Second); code != 0 {
		t.Fatalf("ann exited %d after stdin closed", code)
	}
}

// The server refuses a token and quotes it in its answer: the sidecar reports the refusal, exits, and
// the token appears nowhere in what it wrote (events and log).
func TestRefusedToken(t *testing.T) {
	lk := startLiveKit(t)
	token := mintToken(t, lk.key, "not-the-server-secret-"+randomText(8), "chat-3", "101", "Ann")
	c := startChild(t, "ann", true)
	c.send(fmt.Sprintf(`{"op":"join","url":%q,"token":%q}`, lk.url, token))
	code, last := c.waitExit(30 * time.Second)
	if code != 1 || last.str("state") != "disconnected" || !strings.Contains(last.str("reason"), "unauthorized") {
		t.Fatalf("exit %d, last event %v; want 1 and an unauthorized join", code, last)
	}
	c.mu.Lock()
	defer c.mu.Unlock()
	if !strings.Contains(c.raw.String(), "[token]") {
		t.Fatal("the refusal no longer quotes the token; this test no longer proves the redaction")
	}
	if strings.Contains(c.raw.String(), token) {
		t.Fatal("the token appeared in the sidecar's output")
	}
}

package main

import (
	"bufio"
	"bytes"
	"encoding/binary"
	"encoding/json"
	"errors"
	"fmt"
	"io"
	"os"
	"os/exec"
	"strings"
	"sync"
	"testing"
	"time"
)

// The test binary doubles as the sidecar: a child started with this variable runs main's code, so the
// tests drive the real process contract (stdin, stdout, fds 3 and 4) without a separate build.
const runAsSidecar = "QELT_MEDIA_TEST_RUN_AS_SIDECAR"

func TestMain(m *testing.M) {
	if os.Getenv(runAsSidecar) == "1" {
		os.Exit(run(os.Stdin, os.Stdout, os.Stderr))
	}
	os.Exit(m.Run())
}

type event map[string]any

func (e event) str(key string) string { s, _ := e[key].(string); return s }

// child is one running sidecar with the host's ends of its streams.
type child struct {
	t        *testing.T
	name     string
	cmd      *exec.Cmd
	control  io.WriteCloser
	capture  *os.File // host → sidecar (fd 3)
	playback *os.File // sidecar → host (fd 4)
	stderr   bytes.Buffer
	raw      bytes.Buffer // every byte the sidecar wrote to stdout and stderr, for the secrecy check

	mu       sync.Mutex
	events   []event
	arrived  chan struct{}
	received map[string][][]byte // playback packets by sender identity
	exited   chan struct{}
	exitCode int
}

// startChild starts a sidecar; withMedia false starts it without fds 3 and 4.
func startChild(t *testing.T, name string, withMedia bool) *child {
	t.Helper()
	c := &child{t: t, name: name, arrived: make(chan struct{}, 1), received: map[string][][]byte{}, exited: make(chan struct{})}
	// QELT_MEDIA_SIDECAR runs the tests against a built binary instead.
	if bin := os.Getenv("QELT_MEDIA_SIDECAR"); bin != "" {
		c.cmd = exec.Command(bin)
	} else {
		c.cmd = exec.Command(os.Args[0], "-test.run=^$")
		c.cmd.Env = append(os.Environ(), runAsSidecar+"=1")
	}
	var err error
	if c.control, err = c.cmd.StdinPipe(); err != nil {
		t.Fatal(err)
	}
	stdout, err := c.cmd.StdoutPipe()
	if err != nil {
		t.Fatal(err)
	}
	c.cmd.Stderr = &lockedWriter{mu: &c.mu, bufs: []*bytes.Buffer{&c.stderr, &c.raw}}
	var captureRead, playbackWrite *os.File
	if withMedia {
		if captureRead, c.capture, err = os.Pipe(); err != nil {
			t.Fatal(err)
		}
		if c.playback, playbackWrite, err = os.Pipe(); err != nil {
			t.Fatal(err)
		}
		c.cmd.ExtraFiles = []*os.File{captureRead, playbackWrite}
	}
	if err := c.cmd.Start(); err != nil {
		t.Fatal(err)
	}
	if withMedia {
		captureRead.Close()
		playbackWrite.Close()
		go c.readPlayback()
	}
	go c.readEvents(stdout)
	t.Cleanup(func() {
		c.cmd.Process.Kill()
		<-c.exited
		if c.capture != nil {
			c.capture.Close()
			c.playback.Close()
		}
		if t.Failed() {
			t.Logf("%s stderr:\n%s", c.name, c.stderr.String())
		}
	})
	return c
}

type lockedWriter struct {
	mu   *sync.Mutex
	bufs []*bytes.Buffer
}

func (w *lockedWriter) Write(p []byte) (int, error) {
	w.mu.Lock()
	defer w.mu.Unlock()
	for _, b := range w.bufs {
		b.Write(p)
	}
	return len(p), nil
}

func (c *child) readEvents(stdout io.Reader) {
	scanner := bufio.NewScanner(stdout)
	for scanner.Scan() {
		line := scanner.Bytes()
		var e event
		err := json.Unmarshal(line, &e)
		c.mu.Lock()
		c.raw.Write(line)
		if err != nil {
			e = event{"event": "unparsable", "line": string(line)}
		}
		c.events = append(c.events, e)
		c.mu.Unlock()
		c.signal()
	}
	err := c.cmd.Wait()
	var exit *exec.ExitError
	c.mu.Lock()
	if errors.As(err, &exit) {
		c.exitCode = exit.ExitCode()
	}
	c.mu.Unlock()
	close(c.exited)
	c.signal()
}

func (c *child) signal() {
	select {
	case c.arrived <- struct{}{}:
	default:
	}
}

func (c *child) readPlayback() {
	r := bufio.NewReader(c.playback)
	for {
		var header [4]byte
		if _, err := io.ReadFull(r, header[:]); err != nil {
			return
		}
		frame := make([]byte, binary.BigEndian.Uint32(header[:]))
		if _, err := io.ReadFull(r, frame); err != nil || len(frame) == 0 || int(frame[0])+1 > len(frame) {
			return
		}
		identity := string(frame[1 : 1+int(frame[0])])
		c.mu.Lock()
		c.received[identity] = append(c.received[identity], frame[1+int(frame[0]):])
		c.mu.Unlock()
		c.signal()
	}
}

func (c *child) send(line string) {
	c.t.Helper()
	if _, err := io.WriteString(c.control, line+"\n"); err != nil {
		c.t.Fatalf("%s: writing control: %v", c.name, err)
	}
}

// waitFor waits until cond holds over what the sidecar has produced so far.
func (c *child) waitFor(what string, timeout time.Duration, cond func() bool) {
	c.t.Helper()
	deadline := time.After(timeout)
	for {
		c.mu.Lock()
		ok := cond()
		c.mu.Unlock()
		if ok {
			return
		}
		select {
		case <-c.arrived:
		case <-time.After(50 * time.Millisecond):
		case <-deadline:
			c.mu.Lock()
			defer c.mu.Unlock()
			c.t.Fatalf("%s: no %s within %v; events so far: %v", c.name, what, timeout, c.events)
		}
	}
}

// waitEvent waits for an event matching match and returns it; call with the lock free.
func (c *child) waitEvent(what string, timeout time.Duration, match func(event) bool) event {
	c.t.Helper()
	var found event
	c.waitFor(what, timeout, func() bool {
		for _, e := range c.events {
			if match(e) {
				found = e
				return true
			}
		}
		return false
	})
	return found
}

// waitExit waits for the process to end and returns its exit code and its last event.
func (c *child) waitExit(timeout time.Duration) (int, event) {
	c.t.Helper()
	select {
	case <-c.exited:
	case <-time.After(timeout):
		c.t.Fatalf("%s did not exit within %v", c.name, timeout)
	}
	c.mu.Lock()
	defer c.mu.Unlock()
	if len(c.events) == 0 {
		return c.exitCode, nil
	}
	return c.exitCode, c.events[len(c.events)-1]
}

func isEvent(name string) func(event) bool {
	return func(e event) bool { return e.str("event") == name }
}

func isState(state string) func(event) bool {
	return func(e event) bool { return e.str("event") == "state" && e.str("state") == state }
}

// Faults the host can cause without any server: the sidecar reports them clearly and ends cleanly.
func TestProcessFaults(t *testing.T) {
	t.Parallel()
	t.Run("started without media streams", func(t *testing.T) {
		t.Parallel()
		c := startChild(t, "sidecar", false)
		code, last := c.waitExit(10 * time.Second)
		if code != 2 || last.str("state") != "disconnected" {
			t.Fatalf("exit %d, last event %v; want 2 and a disconnected state", code, last)
		}
		c.waitEvent("error naming fd 3", time.Second, func(e event) bool {
			return e.str("event") == "error" && strings.Contains(e.str("message"), "fd 3")
		})
	})

	t.Run("bad control lines are reported and the sidecar goes on", func(t *testing.T) {
		t.Parallel()
		c := startChild(t, "sidecar", true)
		c.send(`{"op":"dance"}`)
		c.send(`not json`)
		c.send(strings.Repeat("x", maxControlLine+10))
		c.send(`{"op":"mute","muted":true}`) // before a join: remembered, no error
		c.waitFor("three errors", 10*time.Second, func() bool {
			n := 0
			for _, e := range c.events {
				if e.str("event") == "error" {
					n++
				}
			}
			return n == 3
		})
		c.control.Close()
		code, last := c.waitExit(10 * time.Second)
		if code != 0 || last.str("state") != "disconnected" {
			t.Fatalf("exit %d, last event %v; want 0 and a disconnected state after stdin closed", code, last)
		}
	})

	// A capture stream that breaks or closes ends the sidecar: the call cannot go on without its microphone.
	for _, c := range []struct {
		name   string
		act    func(*os.File)
		reason string
	}{
		{"a frame larger than allowed", func(f *os.File) { f.Write([]byte{0, 1, 0, 0}) }, "frame of 65536 bytes"},
		{"a frame cut short", func(f *os.File) { f.Write([]byte{0x80, 0, 0, 9, 1}); f.Close() }, "inside a 9-byte frame"},
		{"the host closing it", func(f *os.File) { f.Close() }, "the capture stream closed"},
	} {
		t.Run("capture stream: "+c.name, func(t *testing.T) {
			t.Parallel()
			side := startChild(t, "sidecar", true)
			c.act(side.capture)
			code, last := side.waitExit(10 * time.Second)
			if code != 1 || last.str("state") != "disconnected" || !strings.Contains(last.str("reason"), c.reason) {
				t.Fatalf("exit %d, last event %v; want 1 and a reason naming %q", code, last, c.reason)
			}
		})
	}

	t.Run("a failed join reports the error without the token", func(t *testing.T) {
		t.Parallel()
		c := startChild(t, "sidecar", true)
		const token = "tok-3f9a7c1e.secret-part"
		// Nothing listens on port 1: the dial fails at once.
		c.send(fmt.Sprintf(`{"op":"join","url":"ws://127.0.0.1:1","token":%q}`, token))
		c.waitEvent("connecting", 5*time.Second, isState("connecting"))
		code, last := c.waitExit(30 * time.Second)
		if code != 1 || last.str("state") != "disconnected" || !strings.HasPrefix(last.str("reason"), "join failed") {
			t.Fatalf("exit %d, last event %v", code, last)
		}
		c.waitEvent("join error", time.Second, func(e event) bool {
			return e.str("event") == "error" && strings.HasPrefix(e.str("message"), "could not join the call")
		})
		c.mu.Lock()
		defer c.mu.Unlock()
		if strings.Contains(c.raw.String(), token) {
			t.Fatal("the token appeared in the sidecar's output")
		}
	})
}

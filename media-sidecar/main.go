// The runtime would otherwise open cgroup files at start-up, taking fds 3 and 4 when the host did not
// pass them and hiding that mistake.
//go:debug containermaxprocs=0
//go:debug updatemaxprocs=0

// qelt-media holds the network side of one call for the desktop app: it joins a LiveKit room, publishes
// the microphone packets the host encodes, and hands every remote microphone's packets back to the host
// to decode and play. The host starts it with no arguments and talks to it over five descriptors:
//
//	stdin  control, JSON lines: join, mute, leave
//	stdout events, JSON lines: state, joined, participant-*, speakers, stats, error
//	stderr log (never the token)
//	fd 3   capture: u32 header (level, length) + one Opus packet per frame
//	fd 4   playback: u32 length + identity length + identity + one Opus packet per frame
//
// It exits after leave, when stdin closes, when a media descriptor or stdout breaks, and when the room
// is lost; its last event is always a "disconnected" state with the reason.
package main

import (
	"fmt"
	"io"
	"log"
	"os"
	"os/signal"
	"syscall"
)

const (
	captureFD  = 3
	playbackFD = 4
)

func main() {
	os.Exit(run(os.Stdin, os.Stdout, os.Stderr))
}

func run(control io.Reader, events, logs io.Writer) int {
	redact := &redactor{}
	log.SetOutput(redactingWriter{w: logs, r: redact})
	log.SetFlags(log.LstdFlags | log.Lmicroseconds)
	ev := &emitter{w: events, redact: redact}

	capture, err := openFD(captureFD, "capture")
	if err == nil {
		var playback *os.File
		if playback, err = openFD(playbackFD, "playback"); err == nil {
			s := newSidecar(ev, redact)
			return s.run(control, capture, playback)
		}
	}
	ev.error(err.Error())
	ev.state("disconnected", "started without its media streams")
	return 2
}

// openFD wraps an inherited descriptor, failing when the host did not pass it.
func openFD(fd int, name string) (*os.File, error) {
	if _, _, errno := syscall.Syscall(syscall.SYS_FCNTL, uintptr(fd), syscall.F_GETFD, 0); errno != 0 {
		return nil, fmt.Errorf("the %s stream (fd %d) is not open: %v", name, fd, errno)
	}
	return os.NewFile(uintptr(fd), name), nil
}

// stopSignals turns SIGTERM/SIGINT into a clean leave, and SIGPIPE into write errors (so a host that
// went away makes the sidecar leave the room instead of vanishing from it).
func stopSignals() <-chan os.Signal {
	stop := make(chan os.Signal, 1)
	signal.Notify(stop, syscall.SIGTERM, syscall.SIGINT)
	signal.Ignore(syscall.SIGPIPE)
	return stop
}

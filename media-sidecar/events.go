package main

import (
	"bytes"
	"encoding/json"
	"io"
	"sync"
	"sync/atomic"
)

// participant is how the host sees one call member.
type participant struct {
	Identity string `json:"identity"`
	Name     string `json:"name"`
	Metadata string `json:"metadata"`
	Muted    bool   `json:"muted"`
	Speaking bool   `json:"speaking"`
}

// sameForHost tells whether a change between two snapshots is worth a participant-updated event;
// speaking has its own event.
func (p participant) sameForHost(q participant) bool {
	return p.Identity == q.Identity && p.Name == q.Name && p.Metadata == q.Metadata && p.Muted == q.Muted
}

type stateEvent struct {
	Event  string `json:"event"`
	State  string `json:"state"`
	Reason string `json:"reason,omitempty"`
}

type joinedEvent struct {
	Event        string        `json:"event"`
	Room         string        `json:"room"`
	Local        participant   `json:"local"`
	Participants []participant `json:"participants"`
}

type participantEvent struct {
	Event       string      `json:"event"`
	Participant participant `json:"participant"`
}

type leftEvent struct {
	Event    string `json:"event"`
	Identity string `json:"identity"`
}

type speakersEvent struct {
	Event      string   `json:"event"`
	Identities []string `json:"identities"`
}

type statsEvent struct {
	Event       string `json:"event"`
	SentPackets int64  `json:"sentPackets"`
	SentBytes   int64  `json:"sentBytes"`
	RecvPackets int64  `json:"recvPackets"`
	RecvBytes   int64  `json:"recvBytes"`
}

type errorEvent struct {
	Event   string `json:"event"`
	Message string `json:"message"`
}

// emitter writes events as JSON lines, one Write per line so lines never interleave. Once the host
// stops reading, it reports that once through broken and drops the rest.
type emitter struct {
	mu     sync.Mutex
	w      io.Writer
	failed atomic.Bool
	broken func(error)
	redact *redactor
}

func (e *emitter) emit(v any) {
	line, err := json.Marshal(v)
	if err != nil {
		return
	}
	line = append(e.redact.clean(line), '\n')
	e.mu.Lock()
	defer e.mu.Unlock()
	if e.failed.Load() {
		return
	}
	if _, err := e.w.Write(line); err != nil {
		e.failed.Store(true)
		if e.broken != nil {
			go e.broken(err)
		}
	}
}

func (e *emitter) state(state, reason string) {
	e.emit(stateEvent{Event: "state", State: state, Reason: reason})
}

func (e *emitter) error(message string) {
	e.emit(errorEvent{Event: "error", Message: message})
}

// redactor keeps the call's token out of everything the sidecar writes, whatever a library puts in an
// error text or a log line.
type redactor struct {
	secret atomic.Pointer[[]byte]
}

func (r *redactor) set(secret string) {
	b := []byte(secret)
	r.secret.Store(&b)
}

func (r *redactor) clean(p []byte) []byte {
	if r == nil {
		return p
	}
	if s := r.secret.Load(); s != nil && len(*s) > 0 && bytes.Contains(p, *s) {
		return bytes.ReplaceAll(p, *s, []byte("[token]"))
	}
	return p
}

func (r *redactor) cleanString(s string) string { return string(r.clean([]byte(s))) }

// redactingWriter is the log output: it passes each write through the redactor.
type redactingWriter struct {
	w io.Writer
	r *redactor
}

func (w redactingWriter) Write(p []byte) (int, error) {
	if _, err := w.w.Write(w.r.clean(p)); err != nil {
		return 0, err
	}
	return len(p), nil
}

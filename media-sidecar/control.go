package main

import (
	"bufio"
	"bytes"
	"encoding/json"
	"errors"
	"fmt"
	"io"
	"net/url"
)

// maxControlLine bounds one control line; a join with a LiveKit token is a few kilobytes.
const maxControlLine = 64 << 10

// command is one decoded control line from the host.
type command struct {
	Op    string
	URL   string
	Token string
	Muted bool
}

// parseCommand decodes and checks one control line. Its errors never quote the line: it may hold a token.
func parseCommand(line []byte) (command, error) {
	var raw struct {
		Op    *string `json:"op"`
		URL   *string `json:"url"`
		Token *string `json:"token"`
		Muted *bool   `json:"muted"`
	}
	line = bytes.TrimSpace(line)
	if len(line) == 0 || line[0] != '{' {
		return command{}, errors.New("control line is not a JSON object")
	}
	if err := json.Unmarshal(line, &raw); err != nil {
		var typeErr *json.UnmarshalTypeError
		if errors.As(err, &typeErr) {
			return command{}, fmt.Errorf("control field %q has the wrong type", typeErr.Field)
		}
		return command{}, errors.New("control line is not valid JSON")
	}
	if raw.Op == nil {
		return command{}, errors.New(`control line has no "op"`)
	}
	cmd := command{Op: *raw.Op}
	switch cmd.Op {
	case "join":
		if raw.URL == nil || *raw.URL == "" {
			return command{}, errors.New(`join needs "url"`)
		}
		if err := checkServerURL(*raw.URL); err != nil {
			return command{}, err
		}
		if raw.Token == nil || *raw.Token == "" {
			return command{}, errors.New(`join needs "token"`)
		}
		cmd.URL, cmd.Token = *raw.URL, *raw.Token
		cmd.Muted = raw.Muted != nil && *raw.Muted
	case "mute":
		if raw.Muted == nil {
			return command{}, errors.New(`mute needs "muted": true or false`)
		}
		cmd.Muted = *raw.Muted
	case "leave":
	default:
		return command{}, fmt.Errorf("unknown op %q", truncate(cmd.Op, 40))
	}
	return cmd, nil
}

func checkServerURL(raw string) error {
	u, err := url.Parse(raw)
	if err != nil || (u.Scheme != "ws" && u.Scheme != "wss") || u.Host == "" {
		return errors.New(`"url" must be a ws:// or wss:// address`)
	}
	if u.User != nil {
		return errors.New(`"url" must not carry a user name or password`)
	}
	return nil
}

func truncate(s string, n int) string {
	if len(s) <= n {
		return s
	}
	return s[:n] + "…"
}

// errLineTooLong reports a control line over maxControlLine; the reader has skipped the rest of it.
var errLineTooLong = fmt.Errorf("control line is longer than %d bytes", maxControlLine)

// lineReader splits the control stream into lines, skipping (and reporting) an overlong one instead of
// losing its place in the stream.
type lineReader struct {
	r   *bufio.Reader
	max int
}

func newLineReader(r io.Reader) *lineReader {
	return &lineReader{r: bufio.NewReaderSize(r, 4096), max: maxControlLine}
}

// next returns the next line without its newline. A last line without a newline counts; io.EOF comes
// only when nothing is left.
func (l *lineReader) next() ([]byte, error) {
	var line []byte
	tooLong := false
	for {
		chunk, err := l.r.ReadSlice('\n')
		if !tooLong {
			if len(line)+len(chunk) > l.max+1 { // +1: the newline itself does not count
				tooLong, line = true, nil
			} else {
				line = append(line, chunk...)
			}
		}
		switch {
		case err == nil:
			if tooLong {
				return nil, errLineTooLong
			}
			return bytes.TrimSuffix(line, []byte("\n")), nil
		case errors.Is(err, bufio.ErrBufferFull):
			continue
		case errors.Is(err, io.EOF):
			if tooLong || len(line) > l.max {
				return nil, errLineTooLong
			}
			if len(line) == 0 {
				return nil, io.EOF
			}
			return line, nil
		default:
			return nil, err
		}
	}
}

package main

import (
	"errors"
	"io"
	"strings"
	"testing"
)

func TestParseCommand(t *testing.T) {
	cases := []struct {
		line string
		want command
		err  string
	}{
		{`{"op":"join","url":"ws://127.0.0.1:7880","token":"t"}`, command{Op: "join", URL: "ws://127.0.0.1:7880", Token: "t"}, ""},
		{`{"op":"join","url":"wss://media.example:443/lk","token":"t","muted":true}`, command{Op: "join", URL: "wss://media.example:443/lk", Token: "t", Muted: true}, ""},
		{`  {"op":"leave","extra":[1,2]}  `, command{Op: "leave"}, ""},
		{`{"op":"mute","muted":true}`, command{Op: "mute", Muted: true}, ""},
		{`{"op":"mute","muted":false}`, command{Op: "mute"}, ""},
		{`{"op":"mute"}`, command{}, `mute needs "muted"`},
		{`{"op":"mute","muted":"yes"}`, command{}, `"muted" has the wrong type`},
		{`{"op":"join","token":"t"}`, command{}, `join needs "url"`},
		{`{"op":"join","url":"http://127.0.0.1:7880","token":"t"}`, command{}, "ws:// or wss://"},
		{`{"op":"join","url":"ws://","token":"t"}`, command{}, "ws:// or wss://"},
		{`{"op":"join","url":"ws://user:pw@127.0.0.1","token":"t"}`, command{}, "user name or password"},
		{`{"op":"join","url":"ws://127.0.0.1:7880"}`, command{}, `join needs "token"`},
		{`{"op":"join","url":"ws://127.0.0.1:7880","token":""}`, command{}, `join needs "token"`},
		{`{"op":"dance"}`, command{}, `unknown op "dance"`},
		{`{"op":7}`, command{}, `"op" has the wrong type`},
		{`{"url":"ws://x"}`, command{}, `no "op"`},
		{`["join"]`, command{}, "not a JSON object"},
		{`{"op":"join","token":"secret-123`, command{}, "not valid JSON"},
		{``, command{}, "not a JSON object"},
	}
	for _, c := range cases {
		t.Run(c.line, func(t *testing.T) {
			got, err := parseCommand([]byte(c.line))
			if c.err != "" {
				if err == nil || !strings.Contains(err.Error(), c.err) {
					t.Fatalf("err %v, want one containing %q", err, c.err)
				}
				if strings.Contains(err.Error(), "secret") || strings.Contains(err.Error(), `"t"`) {
					t.Fatalf("the error quotes the line: %v", err)
				}
				return
			}
			if err != nil || got != c.want {
				t.Fatalf("got %+v, %v; want %+v", got, err, c.want)
			}
		})
	}
}

// An overlong line is skipped whole, and the lines around it still arrive intact.
func TestLineReaderSkipsOverlongLines(t *testing.T) {
	input := "first\n" + strings.Repeat("x", maxControlLine+1) + "\n" + strings.Repeat("y", maxControlLine) + "\nlast"
	r := newLineReader(strings.NewReader(input))
	var got []string
	for {
		line, err := r.next()
		if errors.Is(err, io.EOF) {
			break
		}
		if errors.Is(err, errLineTooLong) {
			got = append(got, "<too long>")
			continue
		}
		if err != nil {
			t.Fatal(err)
		}
		if len(line) > 10 {
			got = append(got, "<"+string(line[0])+" full>")
			continue
		}
		got = append(got, string(line))
	}
	if want := "first,<too long>,<y full>,last"; strings.Join(got, ",") != want {
		t.Fatalf("lines %q, want %s", got, want)
	}
}

export { LiveText } from './LiveText';
export { changeAlone, setText } from './settle';
